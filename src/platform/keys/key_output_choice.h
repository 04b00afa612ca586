// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which key output to use, decided from a few facts about the session so that the decision
// can be checked without a desktop. CreatePlatformKeyOutput() feeds it the real environment
// and the real backends.
//
// On Linux:
//   X11 session with an X display          -> XTest, else uinput
//   Wayland session (or WAYLAND_DISPLAY)   -> uinput, else XTest on Xwayland when DISPLAY is set
//   any other session with an X display    -> XTest, else uinput
//   no display at all (console)            -> uinput
// On Windows: SendInput.
//
// A new backend gets an enumerator and a row in kKeyBackends (its name), a case in the
// platform's MakeKeyOutput (key_output_factory_*.cpp), and a place in the order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_output.h"

namespace vemo {

enum class KeyBackend : std::uint8_t { XTest, Uinput, SendInput };

struct KeyBackendRow {
  KeyBackend backend;
  std::string_view name;  // what the status line and the reasons call it
};

// Every key output vemo has, in the order of KeyBackend. Each backend's Name() comes from here.
inline constexpr std::array kKeyBackends = {
    KeyBackendRow{KeyBackend::XTest, "XTest"},
    KeyBackendRow{KeyBackend::Uinput, "uinput"},
    KeyBackendRow{KeyBackend::SendInput, "SendInput"},
};

constexpr std::string_view KeyBackendName(KeyBackend backend) {
  // -Wswitch: an enumerator without a case here does not compile; one without a row throws.
  switch (backend) {
    case KeyBackend::XTest:
    case KeyBackend::Uinput:
    case KeyBackend::SendInput:
      break;
  }
  return kKeyBackends.at(static_cast<std::size_t>(backend)).name;
}

constexpr bool EachBackendHasItsRow() {
  for (std::size_t i = 0; i < kKeyBackends.size(); ++i) {
    if (static_cast<std::size_t>(kKeyBackends[i].backend) != i) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kKeyBackends[j].name == kKeyBackends[i].name) return false;
    }
  }
  return true;
}
static_assert(EachBackendHasItsRow(), "kKeyBackends: one row per KeyBackend, in order, names distinct");

struct SessionFacts {
  std::string sessionType;      // XDG_SESSION_TYPE, lower case ("x11", "wayland", "tty", "")
  bool waylandDisplay = false;  // WAYLAND_DISPLAY is set and not empty
  bool xDisplay = false;        // DISPLAY is set and not empty
};

SessionFacts SessionFactsFromEnvironment();

// The Linux backends to try, best first; never empty.
std::vector<KeyBackend> LinuxKeyBackendOrder(const SessionFacts& facts);

// Makes one backend; null when this system has no such backend.
using KeyBackendMaker = std::function<std::unique_ptr<KeyOutput>(KeyBackend)>;

// Tries the backends of `order` (not empty) in turn with `make` and returns the first whose
// Working() is true. When none is, the output says why for each one tried and sends nothing.
// `passedOver` (may be null) receives why the backends tried before the chosen one failed.
std::unique_ptr<KeyOutput> ChooseKeyOutput(const std::vector<KeyBackend>& order,
                                           const KeyBackendMaker& make,
                                           std::string* passedOver = nullptr);

bool IsWaylandSession(const SessionFacts& facts);

// XTest on a Wayland session goes to Xwayland: only X11 programs get its keys, native Wayland
// ones get nothing. A working XTest output there comes back with a Limitation() that says so,
// why uinput was passed over (`passedOver`) and what to do; any other output as it is.
std::unique_ptr<KeyOutput> NoteWhatKeysReach(const SessionFacts& facts, std::unique_ptr<KeyOutput> output,
                                             const std::string& passedOver);

}  // namespace vemo
