// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Per-key auto-repeat of the keys that XTest types. The X server repeats a key held through
// XTest like one held on a real keyboard; turning repeat off for just that keycode while vemo
// holds it gives one key-down per note (as SendInput does on Windows). The server's repeat
// stays on, and so does every other key's.
//
// Where the server decides: the core keyboard repeats a key when it is pressed, with the
// controls it copied from the keyboard that typed last (the XTest keyboard, or a real one when
// the user typed since). So the key's repeat goes off on both the core keyboard and the XTest
// keyboard, through XKB: the core protocol's per-key change would also announce a keymap change
// (XkbMapNotify) to every client, each of which then reloads its keymap.
//
// The repeat bits are read once, when made, and written back whole with the one bit changed: a
// per-key change someone else makes meanwhile may be undone on the core keyboard until a real
// keyboard types again. Without XKB nothing is changed and keys repeat as before.

#include <X11/Xlib.h>

#include <vector>

struct _XkbDesc;  // XKBlib's keyboard description

namespace vemo {

class X11KeyRepeat {
 public:
  // Finds the XTest keyboard (XInput 2) and reads the repeat bits (a few round trips).
  explicit X11KeyRepeat(Display* display);
  ~X11KeyRepeat();
  X11KeyRepeat(const X11KeyRepeat&) = delete;
  X11KeyRepeat& operator=(const X11KeyRepeat&) = delete;

  // Whether `code` repeats on the core keyboard, as read when made and changed since by Set.
  bool Repeats(unsigned code) const;

  // Turns repeat of `code` on or off. Queued in Xlib's buffer: it takes effect for the key
  // events queued after it.
  void Set(unsigned code, bool on);

 private:
  Display* display_;
  std::vector<_XkbDesc*> keyboards_;  // the core keyboard first, then the XTest keyboard
};

}  // namespace vemo
