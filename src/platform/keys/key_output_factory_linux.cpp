// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/xtest_key_output.h"

namespace vemo {
namespace {

std::unique_ptr<KeyOutput> MakeKeyOutput(KeyBackend backend) {
  switch (backend) {
    case KeyBackend::XTest:
      return std::make_unique<XTestKeyOutput>();
    case KeyBackend::Uinput:
      return std::make_unique<UinputKeyOutput>();
    case KeyBackend::SendInput:
      break;  // Windows only
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<KeyOutput> CreatePlatformKeyOutput() {
  return ChooseKeyOutput(LinuxKeyBackendOrder(SessionFactsFromEnvironment()), MakeKeyOutput);
}

}  // namespace vemo
