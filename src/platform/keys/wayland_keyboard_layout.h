// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Wayland compositor's keymap, as every client receives it: a connection of its own binds
// the seat, takes its keyboard and follows the keymaps (and the layout group in wl_keyboard's
// modifiers) the compositor sends. A seat without a keyboard yet (no keyboard plugged in) is
// followed until one appears. A compositor sends a client the group only while one of the
// client's surfaces has the keyboard focus, which this connection never has: a layout switched
// within one keymap is seen only when the compositor sends a new keymap for it.
//
// Threading: one thread, the one that sends the keys; no thread of its own. Open() waits for
// the compositor at most `wait`; Current() reads only the events that have already arrived
// (a poll with no timeout), and waits (at most 200 ms) only when they say that the seat has
// just gained a keyboard, for that keyboard's keymap. A compositor that stops answering or closes the
// connection leaves the last keymap in use.

#include <chrono>
#include <memory>
#include <string>

#include "platform/keys/keyboard_layout_source.h"

namespace vemo {

class WaylandKeyboardLayout final : public KeyboardLayoutSource {
 public:
  // Connects to `displayName` (empty: WAYLAND_DISPLAY) and waits at most `wait` for its seat and
  // keymap; null when there is no compositor or it offers no seat.
  static std::unique_ptr<WaylandKeyboardLayout> Open(const std::string& displayName = {},
                                                     std::chrono::milliseconds wait = std::chrono::milliseconds(500));
  ~WaylandKeyboardLayout() override;

  const KeyPositions* Current() override;

 private:
  struct Impl;
  explicit WaylandKeyboardLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemo
