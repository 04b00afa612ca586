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
// keyboard (on Xwayland also on its own keyboard, which types what the compositor sends, uinput's
// keys among them), through XKB: the core protocol's per-key change would also announce a keymap change
// (XkbMapNotify) to every client, each of which then reloads its keymap.
//
// XKB writes the repeat bits of a keyboard whole (and the core keyboard's reach every keyboard
// attached to it), so each keyboard's bits are read again before a write and only the one bit
// changes: a per-key setting the user makes while vemo runs stays. To keep a burst of keys to
// one read per keyboard, bits once read serve until Forget(). Without XKB nothing is changed
// and keys repeat as before.

#include <X11/Xlib.h>

#include <vector>

struct _XkbDesc;  // XKBlib's keyboard description

namespace vemo {

// The XInput 2 id of the slave keyboard that XTest drives for the core keyboard ("Virtual core
// XTEST keyboard"); -1 when the server has none or no XInput 2.
int XTestKeyboardId(Display* display);

class X11KeyRepeat {
 public:
  // Finds the XTest keyboard (XInput 2) and reads the repeat bits (a few round trips).
  explicit X11KeyRepeat(Display* display);
  ~X11KeyRepeat();
  X11KeyRepeat(const X11KeyRepeat&) = delete;
  X11KeyRepeat& operator=(const X11KeyRepeat&) = delete;

  // Whether `code` repeats on the core keyboard now (read again after Forget).
  bool Repeats(unsigned code);

  // Turns repeat of `code` on or off, leaving every other key's as the server has it (read
  // again after Forget). Queued in Xlib's buffer: it takes effect for the key events queued
  // after it.
  void Set(unsigned code, bool on);

  // The bits read may be out of date from now on (someone else may change them): the next
  // Repeats or Set reads them again, one round trip per keyboard.
  void Forget() { fresh_ = false; }

 private:
  void ReadIfStale();

  Display* display_;
  std::vector<_XkbDesc*> keyboards_;  // the core keyboard first, then the XTest keyboard
  bool fresh_ = true;
};

}  // namespace vemo
