// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key output through the kernel's uinput: a virtual keyboard named "vemo" that sends evdev key
// codes by US key position (evdev_key_codes.h), modifiers as keys of their own (KEY_LEFTSHIFT
// down, then the key). Works wherever the kernel's input reaches: Wayland, X11, console.
// Like a real keyboard's, the numpad keys type digits only while NumLock is on.
// Needs write access to /dev/uinput (see packaging/60-vemo-uinput.rules).
// Use it from one thread.

#include <string>

#include "core/key_output.h"
#include "platform/keys/key_output_choice.h"

struct libevdev;
struct libevdev_uinput;

namespace vemo {

inline constexpr char kUinputDevicePath[] = "/dev/uinput";
inline constexpr char kUinputDeviceName[] = "vemo";

class UinputKeyOutput final : public KeyOutput {
 public:
  // Creates the virtual keyboard through `devicePath`. A failure is kept in LastError().
  explicit UinputKeyOutput(std::string devicePath = kUinputDevicePath);
  ~UinputKeyOutput() override;
  UinputKeyOutput(const UinputKeyOutput&) = delete;
  UinputKeyOutput& operator=(const UinputKeyOutput&) = delete;

  // The virtual keyboard exists.
  bool Working() const override { return uinput_ != nullptr; }

  bool Send(VirtualKey key, KeyAction action) override;
  std::string Name() const override { return std::string(KeyBackendName(KeyBackend::Uinput)); }
  std::string LastError() const override { return error_; }

 private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
  libevdev* device_ = nullptr;
  libevdev_uinput* uinput_ = nullptr;
};

// Why the virtual keyboard could not be made through `path`, for an errno value (positive),
// with what the user can do about it.
std::string UinputErrorText(int error, const std::string& path);

}  // namespace vemo
