// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keys typed through uinput on a Wayland session also reach X programs (games under Wine or
// Proton among them) through Xwayland, and Xwayland is an X server: it repeats a held key
// itself, at the rate the compositor announces. While vemo holds a key, this output turns
// that keycode's repeat off on Xwayland (x11_key_repeat.h), as the XTest output does on X11,
// and tells the key guard (x11_key_guard.h) so that a killed vemo gives the repeat back.
// Native Wayland programs repeat a held key themselves; no output can stop that.
//
// It wraps the uinput output: keys go out through it unchanged. The X display is opened at the
// first key (after the application's own X connection exists, see x11_private_display.h); when
// it cannot be opened, or goes away, keys still go out, and repeat as before.
// Use from one thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/key_output.h"
#include "platform/keys/x11_key_lift.h"

namespace vemo {

class X11KeyGuard;
class X11KeyRepeat;
class X11PrivateDisplay;

class XwaylandRepeatGuard final : public KeyOutput {
 public:
  // `evdevCode`: the evdev key code that `output` sends for a key (0: none); Xwayland numbers
  // it + 8. `display`: Xwayland's ($DISPLAY when empty). `guard` may be null.
  XwaylandRepeatGuard(std::unique_ptr<KeyOutput> output, std::function<unsigned(VirtualKey)> evdevCode,
                      std::string display, X11KeyGuard* guard);
  ~XwaylandRepeatGuard() override;
  XwaylandRepeatGuard(const XwaylandRepeatGuard&) = delete;
  XwaylandRepeatGuard& operator=(const XwaylandRepeatGuard&) = delete;

  bool Send(VirtualKey key, KeyAction action) override;
  bool Working() const override { return output_->Working(); }
  std::string Name() const override { return output_->Name(); }
  std::string LastError() const override { return output_->LastError(); }
  std::string Limitation() const override { return output_->Limitation(); }
  void BeginBatch() override { output_->BeginBatch(); }
  void EndBatch() override { output_->EndBatch(); }

 private:
  bool Connected();
  void SetRepeat(unsigned keycode, bool on);

  std::unique_ptr<KeyOutput> output_;
  std::function<unsigned(VirtualKey)> evdevCode_;
  std::string displayName_;
  X11KeyGuard* guard_;
  std::unique_ptr<X11PrivateDisplay> connection_;
  std::unique_ptr<X11KeyRepeat> repeat_;
  KeycodeSet repeatOff_;  // keycodes whose repeat we turned off while holding them
  // By key: the keycode it holds down; values on one key of the layout hold it together, and
  // its repeat comes back with the last.
  std::array<std::uint16_t, 256> down_{};
};

}  // namespace vemo
