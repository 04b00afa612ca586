// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks the key output for this session at run time: XTest on an X11 session, uinput on
// Wayland or without a display, SendInput on Windows.

#include <memory>
#include <string>

#include "core/key_output.h"

namespace vemo {

struct KeyOutputChoice {
  std::unique_ptr<KeyOutput> output;  // never null: a backend that cannot work still reports why
  bool working = false;               // false: output->LastError() says why keys cannot be sent
};

KeyOutputChoice CreatePlatformKeyOutput();

}  // namespace vemo
