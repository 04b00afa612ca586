// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system keyboard through DirectInput 8, polled with GetDeviceState the way games do.

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <array>
#include <string>

namespace vemo::test {

class DirectInputKeyboard {
 public:
  // Background and non-exclusive, so it reads the keyboard whatever window has the focus.
  explicit DirectInputKeyboard(HWND window);
  ~DirectInputKeyboard();
  DirectInputKeyboard(const DirectInputKeyboard&) = delete;
  DirectInputKeyboard& operator=(const DirectInputKeyboard&) = delete;

  bool Ready() const { return device_ != nullptr; }
  // Why the device could not be set up, for a failing test's message.
  std::string Error() const { return error_; }

  // Whether the key with this DirectInput key code (DIK_...) is down now; false when the
  // state cannot be read.
  bool IsDown(BYTE keyCode);

 private:
  IDirectInput8W* directInput_ = nullptr;
  IDirectInputDevice8W* device_ = nullptr;
  std::string error_;
};

}  // namespace vemo::test
