// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether keys typed now would go into one of vemo's own windows (and so into its key map).
// The window system's word serves where it can tell (X11, Windows): Qt hears of a focus change
// up to 0.4 s late on X11. On X11 it is followed by the server's focus events, read without a
// round trip (keyboard_focus_x11.cpp). Without a window system (offscreen, minimal) no window of ours can
// have the keyboard: keys sent through uinput go to the console or another session. On Wayland
// Qt's own idea serves: it is the compositor's (the window's activated state, or the keyboard
// entering it), heard a moment after the change, and no client can ask for it sooner. Under
// XWayland the X server is asked as on X11; with a Wayland window in front its focus is on no
// X window (PointerRoot in sway), so the answer is the X window under the pointer.

#include <memory>

#include "platform/focus/keyboard_focus.h"

namespace vemo {

class OwnWindowFocus {
 public:
  // Needs the QGuiApplication; UI thread only.
  OwnWindowFocus();

  bool Focused();

 private:
  std::unique_ptr<KeyboardFocus> system_;  // null: Qt's idea serves
  bool noWindowSystem_ = false;
};

}  // namespace vemo
