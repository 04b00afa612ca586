// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/key_output_choice.h"

#include <cctype>
#include <cstdlib>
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
  UnavailableKeyOutput(std::string name, std::string error)
      : name_(std::move(name)), error_(std::move(error)) {}
  bool Send(VirtualKey, KeyAction) override { return false; }
  bool Working() const override { return false; }
  std::string Name() const override { return name_; }
  std::string LastError() const override { return error_; }

 private:
  std::string name_;
  std::string error_;
};

void AppendReason(std::string& reasons, KeyBackend backend, const KeyOutput* output) {
  std::string why = output != nullptr ? output->LastError() : std::string();
  if (why.empty()) why = output != nullptr ? "不可用" : "本系统没有";
  if (!why.ends_with("。")) why += "。";
  reasons += std::string(KeyBackendName(backend)) + "：" + why;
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

std::vector<KeyBackend> LinuxKeyBackendOrder(const SessionFacts& facts) {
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

std::unique_ptr<KeyOutput> ChooseKeyOutput(const std::vector<KeyBackend>& order,
                                           const KeyBackendMaker& make) {
  std::string reasons;
  for (KeyBackend backend : order) {
    std::unique_ptr<KeyOutput> output = make(backend);
    if (output && output->Working()) return output;
    AppendReason(reasons, backend, output.get());
  }
  return std::make_unique<UnavailableKeyOutput>(
      order.empty() ? std::string() : std::string(KeyBackendName(order.front())), reasons);
}

}  // namespace vemo
