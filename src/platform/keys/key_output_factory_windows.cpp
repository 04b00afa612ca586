// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <string>

#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/send_input_key_output.h"
#include "platform/keys/windows_key_guard.h"

namespace vemo {
namespace {

std::unique_ptr<KeyOutput> MakeKeyOutput(KeyBackend backend, WindowsKeyGuard* guard) {
  switch (backend) {
    case KeyBackend::SendInput:
      return std::make_unique<SendInputKeyOutput>(&::SendInput, guard);
    case KeyBackend::XTest:
    case KeyBackend::Uinput:
      break;  // Linux only
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard(Result* result) {
  WindowsKeyGuard::RunIfWatcher();  // a watcher runs here and never returns
  // SendInput's keys outlive vemo; the watcher costs nothing until vemo dies holding one.
  return WindowsKeyGuard::Start(WindowsKeyRecordFolder(), result);
}

// Windows has one way to type into other programs; whether a given target accepts it is only
// known per keystroke, and Send reports that.
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard* guard, const std::string&) {
  // Only StartKeyOutputGuard makes guards here.
  auto* windowsGuard = static_cast<WindowsKeyGuard*>(guard);
  return ChooseKeyOutput({KeyBackend::SendInput},
                         [windowsGuard](KeyBackend backend) { return MakeKeyOutput(backend, windowsGuard); });
}

}  // namespace vemo
