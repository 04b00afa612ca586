// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key output for X11 sessions: XTest fake key events on an X connection of its own.
//
// A virtual key is sent as the key that has its keysym (x11_key_syms.h) in the layout in use
// (of a keymap with several, the active group's; x11_group_keycodes.h): a digit's or
// lower-case letter's (an upper-case keysym would need Shift), Shift_L, space, F1, KP_0, ...;
// where the layout has no such key, the key at the US position is used.
// Modifiers are keys of their own: Shift_L down, then 1, types "!" on a US layout. A numpad
// digit types its digit whatever NumLock says: when NumLock is off, it is locked just around
// that key's event and unlocked again. Layout changes are followed; a key held across one is
// released on the keycode it went down on. Values that the layout puts on one key (";" and "."
// on a French layout) hold it together: a second one lets it up and presses it again, so that
// it types, and the key goes up when the last lets go. If the X server goes away, Send fails and says so, and a
// connection is tried again at most once a second. Use it from one thread.
//
// A held key is one key-down, as with SendInput on Windows: while a keycode is held, its
// auto-repeat is off (x11_key_repeat.h), and back on once released. With a guard, keys held and repeat turned off are undone even if vemo is killed
// (x11_key_guard.h).
//
// No round trip is on a key's way: the repeat bits, the layout and the server's word that a
// release of a batch arrived come as events, read without blocking at the first key of a
// batch and in TakeNews(). A release sent outside a batch is confirmed at once (a round trip).

#include <memory>
#include <string>

#include "core/key_output.h"
#include "platform/keys/key_output_choice.h"

namespace vemo {

class X11KeyGuard;

class XTestKeyOutput final : public KeyOutput {
 public:
  // Connects to `displayName` (empty: $DISPLAY). A failure is kept in LastError(). `guard`
  // (null: none) must outlive the output.
  explicit XTestKeyOutput(std::string displayName = {}, X11KeyGuard* guard = nullptr);
  ~XTestKeyOutput() override;  // releases any key it still holds down and restores its repeat
  XTestKeyOutput(const XTestKeyOutput&) = delete;
  XTestKeyOutput& operator=(const XTestKeyOutput&) = delete;

  // Connected to an X server that has XTEST.
  bool Working() const override;

  bool Send(VirtualKey key, KeyAction action) override;
  std::string Name() const override { return std::string(KeyBackendName(KeyBackend::XTest)); }
  std::string LastError() const override;
  void BeginBatch() override;
  void EndBatch() override;
  // The X connection; TakeNews reads what the server sent (never blocks).
  int NewsNotice() const override;
  void TakeNews() override;

  // The X keycode that a press of `key` (not held) goes to now; 0 when there is none or no
  // connection.
  unsigned KeycodeOf(VirtualKey key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vemo
