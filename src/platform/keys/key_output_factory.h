// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks the key output for this session at run time: XTest on an X11 session, uinput on
// Wayland or without a display, SendInput on Windows (see key_output_choice.h).

#include <memory>

#include "core/key_output.h"

namespace vemo {

// Outlives vemo to undo what its key output holds when vemo dies without releasing it (see
// x11_key_guard.h for XTest). uinput needs none: the kernel destroys the device, with its keys
// released, when its owner ends.
class KeyOutputGuard {
 public:
  virtual ~KeyOutputGuard() = default;
};

// Forks where a guard is needed: call it first thing in main, before any thread starts. Null
// where none is needed or it could not start; then only vemo itself releases keys.
std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard();

// Never null. When no backend works, the output's Working() is false and LastError() says why
// for each backend tried; it sends nothing. `guard` (null: none) must outlive the output.
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard* guard = nullptr);

}  // namespace vemo
