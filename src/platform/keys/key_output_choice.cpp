// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/key_output_choice.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

namespace vemo {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Stands in when no backend works, so that the application still has an output to ask.
class UnavailableKeyOutput final : public KeyOutput {
 public:
  UnavailableKeyOutput(std::u16string name, std::u16string error)
      : name_(std::move(name)), error_(std::move(error)) {}
  bool Send(VirtualKey, KeyAction) override { return false; }
  std::u16string Name() const override { return name_; }
  std::u16string LastError() const override { return error_; }

 private:
  std::u16string name_;
  std::u16string error_;
};

void AppendReason(std::u16string& reasons, KeyBackend backend, const KeyOutputChoice& choice) {
  std::u16string why = choice.output ? choice.output->LastError() : std::u16string();
  if (why.empty()) why = u"does not work";
  if (why.back() != u'.') why += u'.';
  if (!reasons.empty()) reasons += u' ';
  reasons += KeyBackendName(backend) + u": " + why;
}

}  // namespace

SessionFacts SessionFactsFromEnvironment() {
  SessionFacts facts;
  if (const char* type = std::getenv("XDG_SESSION_TYPE")) {
    for (const char* c = type; *c != '\0'; ++c) {
      facts.sessionType += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
  }
  facts.waylandDisplay = IsSet("WAYLAND_DISPLAY");
  facts.xDisplay = IsSet("DISPLAY");
  return facts;
}

std::vector<KeyBackend> KeyBackendOrder(const SessionFacts& facts) {
  const bool x11Session = facts.sessionType == "x11";
  const bool waylandSession =
      facts.sessionType == "wayland" || (facts.waylandDisplay && !x11Session);
  if (waylandSession) {
    // XTest through Xwayland reaches only X clients, but that beats typing nothing.
    if (facts.xDisplay) return {KeyBackend::Uinput, KeyBackend::XTest};
    return {KeyBackend::Uinput};
  }
  if (facts.xDisplay) return {KeyBackend::XTest, KeyBackend::Uinput};
  return {KeyBackend::Uinput};
}

std::u16string KeyBackendName(KeyBackend backend) {
  return backend == KeyBackend::XTest ? u"XTest" : u"uinput";
}

KeyOutputChoice ChooseKeyOutput(const SessionFacts& facts, const KeyBackendMaker& make) {
  const std::vector<KeyBackend> order = KeyBackendOrder(facts);
  std::u16string reasons;
  for (KeyBackend backend : order) {
    KeyOutputChoice choice = make(backend);
    if (choice.output && choice.working) return choice;
    AppendReason(reasons, backend, choice);
  }
  KeyOutputChoice none;
  none.output = std::make_unique<UnavailableKeyOutput>(KeyBackendName(order.front()), reasons);
  none.working = false;
  return none;
}

}  // namespace vemo
