// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which key output to use on Linux, decided from a few facts about the session so that the
// decision can be checked without a desktop. CreatePlatformKeyOutput() feeds it the real
// environment and the real backends.
//
//   X11 session with an X display          -> XTest, else uinput
//   Wayland session (or WAYLAND_DISPLAY)   -> uinput, else XTest on Xwayland when DISPLAY is set
//   any other session with an X display    -> XTest, else uinput
//   no display at all (console)            -> uinput

#include <functional>
#include <string>
#include <vector>

#include "platform/keys/key_output_factory.h"

namespace vemo {

enum class KeyBackend { XTest, Uinput };

struct SessionFacts {
  std::string sessionType;      // XDG_SESSION_TYPE, lower case ("x11", "wayland", "tty", "")
  bool waylandDisplay = false;  // WAYLAND_DISPLAY is set and not empty
  bool xDisplay = false;        // DISPLAY is set and not empty
};

SessionFacts SessionFactsFromEnvironment();

// The backends to try, best first; never empty.
std::vector<KeyBackend> KeyBackendOrder(const SessionFacts& facts);

std::u16string KeyBackendName(KeyBackend backend);

// Tries the backends of KeyBackendOrder(facts) in turn with `make` and returns the first that
// works. When none does, the output says why for each one tried and sends nothing.
using KeyBackendMaker = std::function<KeyOutputChoice(KeyBackend)>;
KeyOutputChoice ChooseKeyOutput(const SessionFacts& facts, const KeyBackendMaker& make);

}  // namespace vemo
