// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include "platform/keys/key_output_factory.h"
#include "platform/keys/send_input_key_output.h"

namespace vemo {

// Windows has one way to type into other programs; whether a given target accepts it is only
// known per keystroke, and Send reports that.
KeyOutputChoice CreatePlatformKeyOutput() {
  KeyOutputChoice choice;
  choice.output = std::make_unique<SendInputKeyOutput>();
  choice.working = true;
  return choice;
}

}  // namespace vemo
