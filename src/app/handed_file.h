// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI file that a later start of vemo ("vemo song.mid", the file manager's "Open with")
// hands to the running one: written into the settings folder (the user's own) before the
// later start rings the doorbell, and taken by the running one when it hears the ring. The
// doorbell itself carries only the desktop's activation token.
//
// Threading: the Qt thread.

#include <QString>

#include <optional>

namespace vemo {

// Leaves `path` (made absolute) for the running vemo; false when it cannot be written.
bool HandFile(const QString& settingsDirectory, const QString& path);

// The file a later start left, removed as it is taken; nothing when none.
std::optional<QString> TakeHandedFile(const QString& settingsDirectory);

}  // namespace vemo
