// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether keys typed now would go into one of vemo's own windows (and so into its key map).
// The window system is asked where it can tell (X11, Windows): Qt hears of a focus change up
// to 0.4 s late on X11. Without a window system (offscreen, minimal) no window of ours can
// have the keyboard: keys sent through uinput go to the console or another session. Elsewhere
// (Wayland) Qt's own idea of the focus serves.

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
