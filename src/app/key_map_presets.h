// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ready-made key maps for the games players play from a MIDI keyboard. Each is a plain
// text file in src/app/presets, embedded in the program; its comment lines name the sources
// of its layout. Main thread only (Qt resources).

#include <QString>

#include <span>

namespace vemo {

struct KeyMapPreset {
  QString title;     // as the menu shows it: the game's name as players know it
  QString resource;  // the embedded file
};

// The maps in menu order.
std::span<const KeyMapPreset> KeyMapPresets();

// The map's text with LF line breaks, as the editor holds it; empty if the file is missing.
QString KeyMapPresetText(const KeyMapPreset& preset);

}  // namespace vemo
