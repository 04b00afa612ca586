// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key output through the kernel's uinput: a virtual keyboard named "vemo" that sends evdev key
// codes, modifiers as keys of their own (KEY_LEFTSHIFT down, then the key). A digit, letter or
// punctuation key goes to the key that carries it in the user's layout (keyboard_layout_source.h),
// every other key to its US position (evdev_key_codes.h). Works wherever the kernel's input
// reaches: Wayland, X11, console.
// Values that the layout puts on one key (";" and "." on a French layout) hold it together: a
// second one lets it up and presses it again, so that it types (the kernel drops a press of a
// key that is down), and the key goes up when the last lets go.
// Like a real keyboard's, the numpad keys type digits only while NumLock is on.
// Needs write access to /dev/uinput (see packaging/60-vemo-uinput.rules).
// Use it from one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/key_output.h"
#include "platform/keys/key_output_choice.h"
#include "platform/keys/keyboard_layout_source.h"

struct libevdev;
struct libevdev_uinput;

namespace vemo {

inline constexpr char kUinputDevicePath[] = "/dev/uinput";
inline constexpr char kUinputDeviceName[] = "vemo";

class UinputKeyOutput final : public KeyOutput {
 public:
  // Creates the virtual keyboard through `devicePath` and opens this session's layout sources.
  // A failure is kept in LastError().
  explicit UinputKeyOutput(std::string devicePath = kUinputDevicePath);
  // The same with the layout sources given.
  UinputKeyOutput(std::string devicePath, KeyboardLayoutSources layouts);
  ~UinputKeyOutput() override;
  UinputKeyOutput(const UinputKeyOutput&) = delete;
  UinputKeyOutput& operator=(const UinputKeyOutput&) = delete;

  // The virtual keyboard exists.
  bool Working() const override { return uinput_ != nullptr; }

  bool Send(VirtualKey key, KeyAction action) override;
  std::string Name() const override { return std::string(KeyBackendName(KeyBackend::Uinput)); }
  std::string LastError() const override { return error_; }
  // The evdev code `key` goes out on now: where it went down while held, else its place in the
  // current layout (0: none).
  unsigned CodeOf(VirtualKey key);
  // Says so when no layout could be found and keys go by US positions.
  std::string Limitation() const override;

 private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
  libevdev* device_ = nullptr;
  libevdev_uinput* uinput_ = nullptr;
  std::unique_ptr<KeyboardLayoutChain> layouts_;
  bool Write(int code, int value);
  bool HeldByAnotherKey(std::uint16_t code, VirtualKey key) const;

  // By key: the code a held key went down on; its release goes there even if the layout changed.
  std::array<std::uint16_t, 256> down_{};
};

// Why the virtual keyboard could not be made through `path`, for an errno value (positive),
// with what the user can do about it.
std::string UinputErrorText(int error, const std::string& path);

}  // namespace vemo
