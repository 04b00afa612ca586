// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <string>

#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/send_input_key_output.h"

namespace vemo {
namespace {

std::unique_ptr<KeyOutput> MakeKeyOutput(KeyBackend backend) {
  switch (backend) {
    case KeyBackend::SendInput:
      return std::make_unique<SendInputKeyOutput>();
    case KeyBackend::XTest:
    case KeyBackend::Uinput:
      break;  // Linux only
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard() { return nullptr; }

// Windows has one way to type into other programs; whether a given target accepts it is only
// known per keystroke, and Send reports that.
std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard*, const std::string&) {
  return ChooseKeyOutput({KeyBackend::SendInput}, MakeKeyOutput);
}

}  // namespace vemo
