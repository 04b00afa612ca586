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

// Virtual-key codes that vemo sends: '0'..'9' (0x30-0x39) and 'A'..'Z' (0x41-0x5A).
using VirtualKey = std::uint16_t;

enum class KeyAction : std::uint8_t { Press, Release };

inline constexpr bool IsSendableKey(VirtualKey key) {
  return (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A);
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

  // Between BeginBatch and EndBatch a backend may hold keystrokes back and deliver them
  // together at EndBatch: one flush per burst of MIDI input rather than one per key. Calls
  // nest; a keystroke sent outside a batch is delivered at once.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

}  // namespace vemo
