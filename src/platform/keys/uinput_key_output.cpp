// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/uinput_key_output.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/system_keyboard_layout.h"

namespace vemo {
namespace {

constexpr char kGrantAccess[] =
    "授权方法：把 packaging/60-vemo-uinput.rules 复制到 /etc/udev/rules.d/，运行 "
    "“sudo udevadm control --reload-rules && sudo udevadm trigger”，把自己加入 input 组"
    "（“sudo usermod -aG input $USER”），然后重新登录。";

}  // namespace

std::string UinputErrorText(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return path +
             " 不存在：uinput 内核模块没有加载。请用“sudo modprobe uinput”加载"
             "（每次开机自动加载：“echo uinput | sudo tee /etc/modules-load.d/uinput.conf”）。" +
             kGrantAccess;
    case EACCES:
    case EPERM:
    case EROFS:
      return "无权写入 " + path + "，通过 uinput 发送按键需要它。" + kGrantAccess;
    case ENODEV:
    case ENXIO:
      return path + " 存在，但内核没有 uinput 驱动：请用“sudo modprobe uinput”加载。" + kGrantAccess;
    case ENOTTY:
    case EINVAL:
      return path + " 不是 uinput 设备：请检查该路径";
    default:
      return "无法通过 " + path + " 创建虚拟键盘：请检查 uinput 的设置（" + std::string(std::strerror(error)) + "）";
  }
}

UinputKeyOutput::UinputKeyOutput(std::string devicePath) : UinputKeyOutput(std::move(devicePath), {}) {
  // Only a working keyboard needs a layout.
  if (uinput_ != nullptr) layouts_ = std::make_unique<KeyboardLayoutChain>(OpenSessionKeyboardLayouts());
}

UinputKeyOutput::UinputKeyOutput(std::string devicePath, KeyboardLayoutSources layouts)
    : path_(std::move(devicePath)), layouts_(std::make_unique<KeyboardLayoutChain>(std::move(layouts))) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = UinputErrorText(errno, path_);
    return;
  }
  device_ = libevdev_new();
  if (device_ == nullptr) {
    error_ = UinputErrorText(ENOMEM, path_);
    return;
  }
  libevdev_set_name(device_, kUinputDeviceName);
  libevdev_set_id_bustype(device_, BUS_VIRTUAL);
  libevdev_enable_event_type(device_, EV_KEY);
  // Every key it can send: input stacks drop codes a device did not declare. A layout may put
  // a letter on any key of the typing block.
  for (const EvdevKey& row : kEvdevKeys) {
    libevdev_enable_event_code(device_, EV_KEY, static_cast<unsigned>(row.code), nullptr);
  }
  for (int code = 0; code < KEY_MAX; ++code) {
    if (IsTypingKeyCode(code)) libevdev_enable_event_code(device_, EV_KEY, static_cast<unsigned>(code), nullptr);
  }
  libevdev_enable_event_type(device_, EV_SYN);
  const int result = libevdev_uinput_create_from_device(device_, fd_, &uinput_);
  if (result < 0) {
    uinput_ = nullptr;
    error_ = UinputErrorText(-result, path_);
  }
}

UinputKeyOutput::~UinputKeyOutput() {
  // Destroying the device makes the kernel release whatever it still holds down.
  if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
  if (device_ != nullptr) libevdev_free(device_);
  if (fd_ >= 0) ::close(fd_);
}

bool UinputKeyOutput::Send(VirtualKey key, KeyAction action) {
  if (uinput_ == nullptr) return false;  // error_ says why since construction
  if (EvdevKeyCodeOf(key) == 0) {
    error_ = NotSendableKeyError(key);
    return false;
  }
  const auto code = static_cast<std::uint16_t>(CodeOf(key));
  const bool press = action == KeyAction::Press;
  const bool shared = HeldByAnotherKey(code, key);
  // Another value still holds the key: it stays down.
  if (press || !shared) {
    // A second value on a held key lets it up first: a press of a key that is down is dropped.
    if (press && shared && down_[key] == 0 && !Write(code, 0)) return false;
    if (!Write(code, press ? 1 : 0)) return false;
  }
  down_[key] = press ? code : 0;
  error_.clear();
  return true;
}

bool UinputKeyOutput::Write(int code, int value) {
  int result = libevdev_uinput_write_event(uinput_, EV_KEY, static_cast<unsigned>(code), value);
  if (result >= 0) result = libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
  if (result < 0) {
    error_ = "写入 " + path_ + " 失败：请检查 uinput 的设置（" + std::string(std::strerror(-result)) + "）";
    return false;
  }
  return true;
}

bool UinputKeyOutput::HeldByAnotherKey(std::uint16_t code, VirtualKey key) const {
  if (code == 0) return false;
  for (std::size_t other = 0; other < down_.size(); ++other) {
    if (other != key && down_[other] == code) return true;
  }
  return false;
}

unsigned UinputKeyOutput::CodeOf(VirtualKey key) {
  if (EvdevKeyCodeOf(key) == 0) return 0;
  // A held key stays on its code: a repeated press or the release goes where it went down.
  if (down_[key] != 0) return down_[key];
  return static_cast<unsigned>(IsLayoutKey(key) && layouts_ ? layouts_->Current().EvdevCodeOf(key) : EvdevKeyCodeOf(key));
}

std::string UinputKeyOutput::Limitation() const {
  if (uinput_ == nullptr || !layouts_ || !layouts_->Empty()) return {};
  return "按键：uinput，按美式键盘的键位（找不到键盘布局：可在 " + std::string(kSystemKeyboardFile) +
         " 中设置 XKBLAYOUT）";
}

}  // namespace vemo
