// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which window system Qt's platform plugin speaks, as far as the platform layer's window code
// (focus, activation) is concerned. Needs the QGuiApplication; UI thread only.

namespace vemo {

enum class WindowSystem {
  Native,  // X11 ("xcb") or Win32 ("windows"): native window ids are what the platform code speaks
  None,    // no window system ("offscreen", "minimal"): no window of ours can have the keyboard
  Other,   // any other (Wayland): native ids mean nothing to the platform code; ask Qt
};

WindowSystem CurrentWindowSystem();

}  // namespace vemo
