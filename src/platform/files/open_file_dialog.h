// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's own dialog to choose a MIDI file, for a Qt built without its file dialog (the
// Windows build: comdlg32's GetOpenFileNameW). Blocks until the user chooses or cancels.
// Qt thread only.

#include <QString>

#include <optional>

namespace vemo {

// `owner`: the native window the dialog belongs to (may be 0); `folder`: where it opens
// (may be empty). Nothing when the user cancelled.
std::optional<QString> AskForMidiFile(quintptr owner, const QString& title, const QString& folder);

}  // namespace vemo
