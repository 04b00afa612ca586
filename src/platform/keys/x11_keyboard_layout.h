// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X server's keyboard layout (XKB, the core keyboard) and the layout group in use, through
// xkbcommon-x11 on a connection of its own. The server reports new keymaps and group changes
// as events; Current() reads those that have arrived without waiting, and only after a new
// keymap asks the server for it (a few round trips).
// Threading: one thread, the one that sends the keys.

#include <memory>
#include <string>

#include "platform/keys/keyboard_layout_source.h"

namespace vemo {

class X11KeyboardLayout final : public KeyboardLayoutSource {
 public:
  // Connects to `displayName` (empty: DISPLAY); null when there is no such server, it has no
  // XKB, or its keymap cannot be read.
  static std::unique_ptr<X11KeyboardLayout> Open(const std::string& displayName = {});
  ~X11KeyboardLayout() override;

  const KeyPositions* Current() override;

 private:
  struct Impl;
  explicit X11KeyboardLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemo
