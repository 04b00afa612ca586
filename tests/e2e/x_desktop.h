// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an end-to-end test does on the X server as a user would: find windows, click, type,
// ask a window to close. A connection of its own; no X11 header here (its macros clash with
// gtest and Qt). Every wait is bounded by its time-out.

#include <chrono>
#include <string>

namespace vemo::test {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int CenterX() const { return x + width / 2; }
  int CenterY() const { return y + height / 2; }
};

class XDesktop {
 public:
  // Connects to $DISPLAY; throws std::runtime_error when there is no X server or no XTEST.
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // A window directly under the root whose title (WM_NAME or _NET_WM_NAME) is exactly `title`
  // and that is mapped; 0 if none appears in time.
  unsigned long WaitForTopLevel(const std::string& title, std::chrono::milliseconds timeout);
  // Waits until the window is mapped (viewable) or unmapped.
  bool WaitForMapped(unsigned long window, bool mapped, std::chrono::milliseconds timeout);
  bool IsMapped(unsigned long window);
  // The window's place on the screen.
  ScreenRect RootGeometry(unsigned long window);

  // The owner of the system tray selection on screen 0; 0 when no tray runs.
  unsigned long TrayOwner();
  // A viewable window of WM_CLASS `resClass` that the tray host has taken in (it is no longer a
  // child of the root); 0 if none appears in time.
  unsigned long WaitForTrayIcon(const std::string& resClass, std::chrono::milliseconds timeout);
  // A viewable override-redirect window of WM_CLASS `resClass` directly under the root (a
  // pop-up menu); 0 if none appears in time.
  unsigned long WaitForPopup(const std::string& resClass, std::chrono::milliseconds timeout);

  // Pointer and keyboard through XTEST, as if a user did it.
  void Click(int rootX, int rootY, unsigned button);
  void DoubleClick(int rootX, int rootY, unsigned button);
  // Types ASCII letters, digits, '=' and '\n'.
  void Type(const std::string& text);
  void ControlChord(char letter);  // e.g. Ctrl+A
  // Presses and releases the key of an X keysym name ("Down", "Return", "Escape").
  void PressKey(const std::string& keysymName);

  // The window that has the input focus.
  unsigned long FocusedWindow();
  bool WaitForFocus(unsigned long window, std::chrono::milliseconds timeout);

  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void RequestClose(unsigned long window);
  // Gives a window the keyboard focus, as a window manager would (X11 SetInputFocus).
  void Focus(unsigned long window);

  // `xwininfo -root -tree` style listing, for failure messages.
  std::string Tree();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vemo::test
