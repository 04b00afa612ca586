// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ready-made key maps for the games players play from a MIDI keyboard. Each is a plain
// text file in src/app/presets, embedded in the program; its comment lines name the sources
// of its layout, in Chinese, and a copy beside it (NAME.en.txt) with the same lines and its
// comments in English. Main thread only (Qt resources).

#include <QString>

#include <span>

namespace vemo {

struct KeyMapPreset {
  QString title;     // the game's name as players know it, as written in the source (Chinese)
  QString resource;  // the embedded file
};

// The maps in menu order.
std::span<const KeyMapPreset> KeyMapPresets();

// The title as the menu shows it, in the window's language.
QString KeyMapPresetTitle(const KeyMapPreset& preset);

// The map's text in the window's language, with LF line breaks, as the editor holds it; empty if the file is missing.
QString KeyMapPresetText(const KeyMapPreset& preset);

}  // namespace vemo
