// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key output for Windows: each keystroke is one keyboard INPUT record handed to SendInput,
// which Windows delivers to whichever window has the keyboard focus.

#include <windows.h>

#include <string>

#include "core/key_output.h"
#include "platform/keys/key_output_choice.h"

namespace vemo {

// The record for one keystroke: type INPUT_KEYBOARD, wVk the key, wScan its scan code in the
// current keyboard layout, dwFlags KEYEVENTF_KEYUP for a release and 0 for a press; every other
// byte is zero. Games read the scan code (raw input, DirectInput): without it they see no key.
// KEYEVENTF_SCANCODE is not needed for that (tests/windows/game_input_test.cpp); without it
// Windows keeps wVk as given instead of deriving a key from the scan code.
INPUT KeyboardInputOf(VirtualKey key, KeyAction action);

// Windows' own text for an error code from GetLastError, in UTF-8, without the trailing line
// break; empty when Windows has none.
std::string WindowsErrorText(DWORD error);

class SendInputKeyOutput final : public KeyOutput {
 public:
  // The signature of ::SendInput. Tests pass a stand-in to see the record and to make it refuse.
  using SendInputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);

  explicit SendInputKeyOutput(SendInputFunction sendInput = &::SendInput);

  bool Send(VirtualKey key, KeyAction action) override;
  // Whether a target accepts keystrokes is only known per keystroke; Send reports that.
  bool Working() const override { return true; }
  std::string Name() const override { return std::string(KeyBackendName(KeyBackend::SendInput)); }
  std::string LastError() const override { return lastError_; }

 private:
  SendInputFunction sendInput_;
  std::string lastError_;
};

}  // namespace vemo
