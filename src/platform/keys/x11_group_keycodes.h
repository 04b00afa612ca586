// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which keycode types a keysym in the layout the X server's keyboard uses now: with several
// layouts (setxkbmap -layout de,us), XKB's active group decides what a key types, while Xlib's
// XKeysymToKeycode searches the first group. A key with fewer groups than the active one is
// brought into range as the server does when it types (wrapped, clamped or redirected).
// Reads the keymap and the group once and keeps them until Forget(). Use it from the thread of
// its display.

#include <X11/Xlib.h>

struct _XkbDesc;  // XKBlib's keyboard description

namespace vemo {

class X11GroupKeycodes {
 public:
  // `display` must outlive this and have XKB (else Find finds nothing).
  explicit X11GroupKeycodes(Display* display) : display_(display) {}
  ~X11GroupKeycodes();
  X11GroupKeycodes(const X11GroupKeycodes&) = delete;
  X11GroupKeycodes& operator=(const X11GroupKeycodes&) = delete;

  // The lowest keycode that has `keysym` at the first level of the active group, else at its
  // second (Shift) level; 0 when none has (or the server has no XKB). The first call after
  // Forget reads the keymap and the group (two round trips).
  KeyCode Find(KeySym keysym);

  // After a keymap or group change: the next Find reads them again.
  void Forget();

 private:
  bool Load();

  Display* display_;
  _XkbDesc* keymap_ = nullptr;
  int group_ = -1;  // -1: not read yet
};

}  // namespace vemo
