// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picks the key output for this session at run time: XTest on an X11 session, uinput on
// Wayland or without a display, SendInput on Windows (see key_output_choice.h).

#include <memory>

#include "core/key_output.h"

namespace vemo {

// Never null. When no backend works, the output's Working() is false and LastError() says why
// for each backend tried; it sends nothing.
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput();

}  // namespace vemo
