// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where keys typed now would go, as the window system knows it at this moment. A toolkit
// hears of a focus change later (Qt on X11: up to 0.4 s after the server), and keys sent in
// between would go where it no longer believes the focus to be.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace vemo {

class KeyboardFocus {
 public:
  virtual ~KeyboardFocus() = default;
  // Whether keys typed now go into one of `windows` (native top-level ids: an X11 Window, a
  // Windows HWND), a window inside one included. Empty when the window system cannot say (its
  // connection is gone).
  virtual std::optional<bool> IsIn(std::span<const std::uintptr_t> windows) = 0;
};

// The window system's own answer: the X server's input focus on Linux (null when no X server
// answers), the foreground window on Windows. Made and used on the UI thread; on X11 after the
// toolkit has opened its own connection (see x11_private_display.h).
std::unique_ptr<KeyboardFocus> SystemKeyboardFocus();

}  // namespace vemo
