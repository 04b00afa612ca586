#include <memory>

#include "key_output_factory.h"
#include "send_input_key_output.h"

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
