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
// attached to it), so only the one bit changes in a copy of each keyboard's bits. The copy
// follows the server without asking it: every change of a keyboard's per-key repeat comes back
// as an XkbControlsNotify (selected here), which the owner of the connection hands to Handle()
// with the other events it reads. A change of our own comes back too and carries the sequence
// number of our write; any other makes that keyboard's bits be read again (one round trip)
// before they are next used, so a setting the user makes while vemo runs (`xset -r`) stays. A
// change that the server handles between our write and our next request would look like ours:
// every write is followed at once by a key event in the same flush, so none can. Without XKB
// nothing is changed and keys repeat as before.

#include <X11/Xlib.h>

#include <vector>

struct _XkbDesc;  // XKBlib's keyboard description
union _XkbEvent;  // XKBlib's events

namespace vemo {

// The XInput 2 id of the slave keyboard that XTest drives for the core keyboard ("Virtual core
// XTEST keyboard"); -1 when the server has none or no XInput 2.
int XTestKeyboardId(Display* display);

class X11KeyRepeat {
 public:
  // Finds the XTest keyboard (XInput 2), selects the notifications and reads the repeat bits
  // (a few round trips).
  explicit X11KeyRepeat(Display* display);
  ~X11KeyRepeat();
  X11KeyRepeat(const X11KeyRepeat&) = delete;
  X11KeyRepeat& operator=(const X11KeyRepeat&) = delete;

  // Whether `code` repeats on the core keyboard now.
  bool Repeats(unsigned code);

  // Turns repeat of `code` on or off, leaving every other key's as the server has it. Queued
  // in Xlib's buffer: it takes effect for the key events queued after it.
  void Set(unsigned code, bool on);

  // An event read from the connection (any kind; others are ignored).
  void Handle(const _XkbEvent& event);
  // After the events read so far have been handed over: drops what they settled.
  void EventsHandled();
  // For a connection of its own: reads the events waiting, without blocking, and handles them.
  void TakeEvents();

 private:
  struct Keyboard {
    _XkbDesc* desc = nullptr;
    bool stale = false;  // someone else changed its bits since they were read
  };
  void ReadIfStale(Keyboard& keyboard);

  Display* display_;
  int eventType_ = -1;  // XKB's
  std::vector<Keyboard> keyboards_;  // the core keyboard first, then the XTest keyboard
  std::vector<unsigned long> ownWrites_;  // request numbers of our writes not yet settled
};

}  // namespace vemo
