// SPDX-License-Identifier: GPL-3.0-or-later
#include "direct_input_keyboard.h"

#include <sstream>

namespace vemo::test {

namespace {

std::string Failed(const char* step, HRESULT result) {
  std::ostringstream text;
  text << "DirectInput: " << step << " failed (HRESULT 0x" << std::hex
       << static_cast<unsigned long>(result) << ")";
  return text.str();
}

}  // namespace

// Sets the keyboard up in stages. A failing stage stores its message in error_ and returns with
// device_ still null, which is what Ready() and IsDown() test. The DirectInput interface is kept
// even then, and the destructor releases it.
DirectInputKeyboard::DirectInputKeyboard(HWND window) {
  void* created = nullptr;
  HRESULT result = DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION,
                                      IID_IDirectInput8W, &created, nullptr);
  if (FAILED(result)) {
    error_ = Failed("DirectInput8Create", result);
    return;
  }
  directInput_ = static_cast<IDirectInput8W*>(created);
  IDirectInputDevice8W* device = nullptr;
  result = directInput_->CreateDevice(GUID_SysKeyboard, &device, nullptr);
  if (FAILED(result)) {
    error_ = Failed("CreateDevice(GUID_SysKeyboard)", result);
    return;
  }
  const char* step = nullptr;
  // Order matters: DirectInput acquires a device only once it has a data format, and refuses to
  // change format or cooperative level while it is acquired.
  if (FAILED(result = device->SetDataFormat(&c_dfDIKeyboard))) {
    step = "SetDataFormat(c_dfDIKeyboard)";
  } else if (FAILED(result = device->SetCooperativeLevel(
                        window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE))) {
    step = "SetCooperativeLevel";
  } else if (FAILED(result = device->Acquire())) {
    step = "Acquire";
  }
  if (step != nullptr) {
    error_ = Failed(step, result);
    // device_ is not assigned yet, so the destructor would not release this device.
    device->Release();
    return;
  }
  device_ = device;
}

DirectInputKeyboard::~DirectInputKeyboard() {
  if (device_ != nullptr) {
    // The device goes before the interface that created it.
    device_->Unacquire();
    device_->Release();
  }
  if (directInput_ != nullptr) directInput_->Release();
}

bool DirectInputKeyboard::IsDown(BYTE keyCode) {
  if (device_ == nullptr) return false;
  std::array<BYTE, 256> state{};
  if (FAILED(device_->GetDeviceState(static_cast<DWORD>(state.size()), state.data()))) {
    return false;
  }
  // The high bit marks a key that is down. A BYTE index cannot leave the 256 entries.
  return (state[keyCode] & 0x80) != 0;
}

}  // namespace vemo::test
