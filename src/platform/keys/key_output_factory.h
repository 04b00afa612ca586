// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks the key output for this session at run time: XTest on an X11 session, uinput on
// Wayland or without a display, SendInput on Windows (see key_output_choice.h).

#include <memory>
#include <string>

#include "core/key_output.h"
#include "platform/result.h"

namespace vemo {

// Outlives vemo to undo what its key output holds when vemo dies without releasing it (see
// x11_key_guard.h for XTest, windows_key_guard.h for SendInput). uinput needs none: the kernel
// destroys the device, with its keys released, when its owner ends. Used from one thread.
class KeyOutputGuard {
 public:
  virtual ~KeyOutputGuard() = default;
  // A descriptor that becomes readable when the guard's watcher has ended (it guards nothing
  // then); -1 when there is none to watch.
  virtual int EndedNotice() const { return -1; }
  // On Windows, the same as a handle that is signalled then; null when there is none.
  virtual void* EndedEvent() const { return nullptr; }
  // What the guard cannot do although its watcher runs (no record for a watcher killed
  // together with vemo), in words for the status line; empty when nothing.
  virtual std::string Problem() const { return {}; }
  // After EndedNotice() became readable: starts a new watcher that knows what is held now,
  // with a new EndedNotice(). False when it could not (*why says why); try again later.
  virtual bool Replace(std::string* why) {
    (void)why;
    return true;
  }
};

// Starts a watcher where a guard is needed (on Linux by forking): call it first thing in main,
// before any thread starts. Null where none is needed (*result succeeded) or it could not
// start (*result says why); then only vemo itself releases keys. In a process started as a
// watcher (KeyOutputGuard::Replace, and every watcher on Windows) it runs the watcher and
// never returns.
std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard(Result* result = nullptr);

// Never null. When no backend works, the output's Working() is false and LastError() says why
// for each backend tried; it sends nothing. `guard` (null: none) must outlive the output.
// `uinputDevice` is where uinput is opened (Linux; tests name another).
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard* guard = nullptr,
                                                   const std::string& uinputDevice = "/dev/uinput");

}  // namespace vemo
