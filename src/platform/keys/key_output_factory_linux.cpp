// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/xtest_key_output.h"

namespace vemo {

KeyOutputChoice CreatePlatformKeyOutput() {
  return ChooseKeyOutput(SessionFactsFromEnvironment(), [](KeyBackend backend) {
    KeyOutputChoice choice;
    if (backend == KeyBackend::XTest) {
      auto xtest = std::make_unique<XTestKeyOutput>();
      choice.working = xtest->Working();
      choice.output = std::move(xtest);
    } else {
      auto uinput = std::make_unique<UinputKeyOutput>();
      choice.working = uinput->Working();
      choice.output = std::move(uinput);
    }
    return choice;
  });
}

}  // namespace vemo
