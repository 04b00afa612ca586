// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <string>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/x11_key_guard.h"
#include "platform/keys/xtest_key_output.h"
#include "platform/keys/xwayland_repeat_guard.h"

namespace vemo {
namespace {

std::unique_ptr<KeyOutput> MakeKeyOutput(KeyBackend backend, X11KeyGuard* guard, const std::string& uinputDevice) {
  switch (backend) {
    case KeyBackend::XTest:
      return std::make_unique<XTestKeyOutput>(std::string(), guard);
    case KeyBackend::Uinput:
      return std::make_unique<UinputKeyOutput>(uinputDevice);
    case KeyBackend::SendInput:
      break;  // Windows only
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<KeyOutputGuard> StartKeyOutputGuard(Result* result) {
  X11KeyGuard::RunIfWatcher();  // a replacement watcher runs here and never returns
  // Only XTest keys outlive vemo; the watcher costs nothing until vemo dies holding one.
  std::string why;
  std::unique_ptr<X11KeyGuard> guard = X11KeyGuard::Start(&why);
  if (result != nullptr) *result = guard ? Result() : Result::Failure(why);
  return guard;
}

std::unique_ptr<KeyOutput> CreatePlatformKeyOutput(KeyOutputGuard* guard, const std::string& uinputDevice) {
  // Only StartKeyOutputGuard makes guards here.
  auto* x11Guard = static_cast<X11KeyGuard*>(guard);
  const SessionFacts facts = SessionFactsFromEnvironment();
  std::string passedOver;
  std::unique_ptr<KeyOutput> output = ChooseKeyOutput(
      LinuxKeyBackendOrder(facts),
      [x11Guard, &uinputDevice](KeyBackend backend) { return MakeKeyOutput(backend, x11Guard, uinputDevice); },
      &passedOver);
  auto* uinput = dynamic_cast<UinputKeyOutput*>(output.get());
  if (IsWaylandSession(facts) && facts.xDisplay && uinput != nullptr && uinput->Working()) {
    // Xwayland repeats the keys it gets from the compositor: off while vemo holds them. The
    // key's code comes from uinput, as on a non-US layout it is not the US position.
    output = std::make_unique<XwaylandRepeatGuard>(
        std::move(output), [uinput](VirtualKey key) { return uinput->CodeOf(key); }, std::string(), x11Guard);
  }
  return NoteWhatKeysReach(facts, std::move(output), passedOver);
}

}  // namespace vemo
