// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's keyboard configuration, as Debian keeps it for the console and new sessions:
// /etc/default/keyboard, shell assignments (XKBMODEL="pc105", XKBLAYOUT="fr", XKBVARIANT,
// XKBOPTIONS). Threading: one thread, the one that sends the keys.

#include <optional>
#include <string>
#include <utility>

#include "platform/keys/keyboard_layout_source.h"
#include "platform/keys/xkb_key_positions.h"

namespace vemo {

inline constexpr char kSystemKeyboardFile[] = "/etc/default/keyboard";

// The names in `text`, as the shell would read its plain assignments; nullopt when it names no
// layout.
std::optional<KeyboardNames> KeyboardNamesFromText(const std::string& text);

// The names in the file at `path`; nullopt when it is no regular file, cannot be read or names
// no layout.
std::optional<KeyboardNames> SystemKeyboardNames(const std::string& path = kSystemKeyboardFile);

// The first layout the file at `path` names; nullopt when it cannot be read, names none, or
// names one xkbcommon cannot build.
std::optional<KeyPositions> SystemKeyPositions(const std::string& path = kSystemKeyboardFile);

// The configured layout, built (some 20 ms) only when a key first needs it: most sessions have
// a compositor or an X server that answers first.
class SystemKeyboardLayout final : public KeyboardLayoutSource {
 public:
  explicit SystemKeyboardLayout(KeyboardNames names) : names_(std::move(names)) {}
  const KeyPositions* Current() override;

 private:
  KeyboardNames names_;
  bool built_ = false;
  std::optional<KeyPositions> positions_;
};

}  // namespace vemo
