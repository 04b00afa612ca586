// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way keystrokes leave the core. Each backend (XTest, uinput, SendInput, the test
// recorder) implements it; the translator never knows which one it talks to.
//
// Threading: every call comes from one thread (the window's); a backend needs no locks.
// Texts are UTF-8, as the platforms give them (strerror, display names, Windows messages); the
// window converts them once, where they are shown.

#include <cstdint>
#include <string>

namespace vemo {

// Windows virtual-key codes, also on the other systems: each output maps them to its own.
using VirtualKey = std::uint16_t;

enum class KeyAction : std::uint8_t { Press, Release };

// The keys vemo sends: '0'-'9' 0x30-0x39, 'A'-'Z' 0x41-0x5A; Backspace 0x08, Tab 0x09,
// Enter 0x0D, Esc 0x1B, Space 0x20; PgUp, PgDn, End, Home, Left, Up, Right, Down 0x21-0x28,
// Insert 0x2D, Delete 0x2E; Numpad0-9 0x60-0x69, F1-F12 0x70-0x7B; the punctuation keys
// ; = , - . / 0xBA-0xBF, ` 0xC0, [ \ ] ' 0xDB-0xDE (US layout); the modifiers Left Shift
// 0xA0, Left Ctrl 0xA2, Left Alt 0xA4, Left Win/Super 0x5B. Keys are 0-0xFF.
inline constexpr bool IsSendableKey(VirtualKey key) {
  return (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) || key == 0x08 || key == 0x09 ||
         key == 0x0D || key == 0x1B || (key >= 0x20 && key <= 0x28) || key == 0x2D || key == 0x2E ||
         (key >= 0x60 && key <= 0x69) || (key >= 0x70 && key <= 0x7B) || (key >= 0xBA && key <= 0xC0) ||
         (key >= 0xDB && key <= 0xDE) || key == 0xA0 || key == 0xA2 || key == 0xA4 || key == 0x5B;
}

class KeyOutput {
 public:
  virtual ~KeyOutput() = default;

  // Delivers one keystroke to whichever window has the focus. Returns false when the
  // keystroke was not delivered; LastError() then says why, in words a user can act on.
  virtual bool Send(VirtualKey key, KeyAction action) = 0;

  // Whether keystrokes can be delivered at all now (connected, device created). When false,
  // LastError() says why. A backend that reconnects by itself may work again later.
  virtual bool Working() const = 0;

  // Short name of the backend ("XTest", "uinput", "SendInput", ...), for the status line.
  virtual std::string Name() const = 0;

  // Why the last Send failed, or why Working() is false; empty when fine.
  virtual std::string LastError() const = 0;

  // What a working output cannot reach that the user would expect it to, and what to do
  // about it (XTest on a Wayland session types only into X11 windows); empty when nothing.
  virtual std::string Limitation() const { return {}; }

  // Between BeginBatch and EndBatch a backend may hold keystrokes back and deliver them
  // together at EndBatch: one flush per burst of MIDI input rather than one per key. Calls
  // nest; a keystroke sent outside a batch is delivered at once.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}

  // A descriptor that becomes readable when the backend has news from its window system to
  // take in (the server's word that a release arrived, changes of the keyboard's settings);
  // -1 when there is none now. It can change after any call. The owner of the output watches
  // it and calls TakeNews() when it is readable; the news never blocks a keystroke.
  virtual int NewsNotice() const { return -1; }
  virtual void TakeNews() {}
};

}  // namespace vemo
