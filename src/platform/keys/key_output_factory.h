// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks the key output for this session at run time: XTest on an X11 session, uinput on
// Wayland or without a display, SendInput on Windows (see key_output_choice.h).

#include <memory>
#include <string>

#include "core/key_output.h"

namespace vemo {

// Outlives vemo to undo what its key output holds when vemo dies without releasing it (see
// x11_key_guard.h for XTest). uinput needs none: the kernel destroys the device, with its keys
// released, when its owner ends.
class KeyOutputGuard {
 public:
  virtual ~KeyOutputGuard() = default;
  // A descriptor that becomes readable when the guard's watcher has ended (it guards nothing
  // then); -1 when there is none to watch.
  virtual int EndedNotice() const { return -1; }
  // After EndedNotice() became readable: starts a new watcher that knows what is held now,
  // with a new EndedNotice(). False when it could not (*why says why); try again later.
  virtual bool Replace(std::string* why) {
    (void)why;
    return true;
  }
};

// Forks where a guard is needed: call it first thing in main, before any thread starts. Null
// where none is needed or it could not start; then only vemo itself releases keys. In a
// process started as a replacement watcher (KeyOutputGuard::Replace) it runs the watcher and
// never returns.
std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard();

// Never null. When no backend works, the output's Working() is false and LastError() says why
// for each backend tried; it sends nothing. `guard` (null: none) must outlive the output.
// `uinputDevice` is where uinput is opened (Linux; tests name another).
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard* guard = nullptr,
                                                   const std::string& uinputDevice = "/dev/uinput");

}  // namespace vemo
