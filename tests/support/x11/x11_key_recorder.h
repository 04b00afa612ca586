// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers for the keys that reach an X server (library vemo_test_x11).
//
// X11KeyRecorder is an X client window of its own that takes the input focus and records the
// KeyPress / KeyRelease events it receives, as one string such as "+a -a +1 -1" (the key's
// unshifted keysym name, "+" press, "-" release) plus the CLOCK_MONOTONIC arrival time of each.
// It reads events only when asked (WaitForKeys, Listen): single-threaded, no thread of its own;
// use one recorder from one thread. Times are taken when the event is read, so read while the
// keys are on their way (call WaitForKeys right after sending) for meaningful latencies.
//
// Everything connects to `display` (nullptr: $DISPLAY) and throws std::runtime_error with a
// clear message when there is no X server, so a test without one fails instead of passing.
// No X11 header is included here: Xlib's macros (None, Bool, Status) clash with Qt and gtest.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace vemo::test {

// XOpenDisplay(display), retried for up to 2 s while a server is still starting; throws
// std::runtime_error naming the display when none answers.
_XDisplay* OpenOrThrow(const char* display = nullptr);

struct RecordedKey {
  bool press = false;  // KeyPress, else KeyRelease
  std::string name;    // keysym at level 1 ("a", "1", "Cyrillic_ef"); "keycode N" if none
  unsigned keycode = 0;
  unsigned state = 0;  // the modifiers the event carries (ShiftMask, Mod2Mask, ...)
  std::string typed;   // what a client types for a KeyPress (XLookupString): "!" for Shift+1
  std::int64_t monotonicNs = 0;  // when the recorder read it (CLOCK_MONOTONIC)
};

class X11KeyRecorder {
 public:
  // Creates, maps and focuses a 320x200 window titled "vemo key recorder" at (x, y).
  explicit X11KeyRecorder(const char* display = nullptr, int x = 40, int y = 40);
  ~X11KeyRecorder();
  X11KeyRecorder(const X11KeyRecorder&) = delete;
  X11KeyRecorder& operator=(const X11KeyRecorder&) = delete;

  // The X window id (an X11 Window).
  unsigned long WindowId() const;

  // Gives the window the input focus and waits until the server says it has it.
  bool Focus(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  bool HasFocus();

  // Reads events until at least `count` keys have been recorded since the last Clear(), or
  // the time-out passes. Returns whether that many arrived.
  bool WaitForKeys(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Reads whatever arrives during `duration` (to check that nothing more comes).
  void Listen(std::chrono::milliseconds duration);

  // The recorded keys as "+a -a +b"; empty when none.
  std::string Text() const;
  // What the key presses typed, one after another ("!a"), as a client on this layout sees it.
  std::string Typed() const;
  const std::vector<RecordedKey>& Keys() const;
  void Clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The keycodes that the server reports down right now (XQueryKeymap), on a connection of its
// own. Empty when no key is down.
std::vector<unsigned> KeysDown(const char* display = nullptr);
inline bool AnyKeyDown(const char* display = nullptr) { return !KeysDown(display).empty(); }

// The server's auto-repeat now, on a connection of its own: on or off as a whole, and the
// keycodes that repeat.
struct KeyRepeat {
  bool server = false;
  std::vector<unsigned> keys;
  bool Repeats(unsigned keycode) const;
};
KeyRepeat ServerKeyRepeat(const char* display = nullptr);

// CLOCK_MONOTONIC in nanoseconds, the clock of RecordedKey::monotonicNs.
std::int64_t MonotonicNs();

}  // namespace vemo::test
