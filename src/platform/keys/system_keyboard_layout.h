// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's keyboard configuration, as Debian keeps it for the console and new sessions:
// /etc/default/keyboard, shell assignments (XKBMODEL="pc105", XKBLAYOUT="fr", XKBVARIANT,
// XKBOPTIONS). Threading: none of its own.

#include <optional>
#include <string>

#include "platform/keys/xkb_key_positions.h"

namespace vemo {

inline constexpr char kSystemKeyboardFile[] = "/etc/default/keyboard";

// The names in `text`, as the shell would read its plain assignments; nullopt when it names no
// layout.
std::optional<KeyboardNames> KeyboardNamesFromText(const std::string& text);

// The first layout the file at `path` names; nullopt when it cannot be read, names none, or
// names one xkbcommon cannot build.
std::optional<KeyPositions> SystemKeyPositions(const std::string& path = kSystemKeyboardFile);

}  // namespace vemo
