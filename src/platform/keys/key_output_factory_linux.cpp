#include <memory>

#include "key_output_choice.h"
#include "key_output_factory.h"
#include "uinput_key_output.h"
#include "xtest_key_output.h"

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
