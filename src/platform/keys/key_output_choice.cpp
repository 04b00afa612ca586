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

// A working output with something it cannot reach; everything else is the output's own.
class LimitedKeyOutput final : public KeyOutput {
 public:
  LimitedKeyOutput(std::unique_ptr<KeyOutput> output, std::string limitation)
      : output_(std::move(output)), limitation_(std::move(limitation)) {}
  bool Send(VirtualKey key, KeyAction action) override { return output_->Send(key, action); }
  bool Working() const override { return output_->Working(); }
  std::string Name() const override { return output_->Name(); }
  std::string LastError() const override { return output_->LastError(); }
  std::string Limitation() const override { return limitation_; }
  void BeginBatch() override { output_->BeginBatch(); }
  void EndBatch() override { output_->EndBatch(); }

 private:
  std::unique_ptr<KeyOutput> output_;
  std::string limitation_;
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

bool IsWaylandSession(const SessionFacts& facts) {
  return facts.sessionType == "wayland" || (facts.waylandDisplay && facts.sessionType != "x11");
}

std::vector<KeyBackend> LinuxKeyBackendOrder(const SessionFacts& facts) {
  if (IsWaylandSession(facts)) {
    // XTest through Xwayland reaches only X clients, but that beats typing nothing.
    if (facts.xDisplay) return {KeyBackend::Uinput, KeyBackend::XTest};
    return {KeyBackend::Uinput};
  }
  if (facts.xDisplay) return {KeyBackend::XTest, KeyBackend::Uinput};
  return {KeyBackend::Uinput};
}

std::unique_ptr<KeyOutput> ChooseKeyOutput(const std::vector<KeyBackend>& order,
                                           const KeyBackendMaker& make, std::string* passedOver) {
  std::string reasons;
  for (KeyBackend backend : order) {
    std::unique_ptr<KeyOutput> output = make(backend);
    if (output && output->Working()) {
      if (passedOver != nullptr) *passedOver = reasons;
      return output;
    }
    AppendReason(reasons, backend, output.get());
  }
  if (passedOver != nullptr) *passedOver = reasons;
  return std::make_unique<UnavailableKeyOutput>(
      order.empty() ? std::string() : std::string(KeyBackendName(order.front())), reasons);
}


std::unique_ptr<KeyOutput> NoteWhatKeysReach(const SessionFacts& facts, std::unique_ptr<KeyOutput> output,
                                             const std::string& passedOver) {
  if (!IsWaylandSession(facts) || !output || !output->Working() ||
      output->Name() != KeyBackendName(KeyBackend::XTest)) {
    return output;
  }
  std::string limitation =
      "按键只能送到 X11（XWayland）窗口，Wayland 程序收不到：请安装 vemo 的 .deb 软件包"
      "（它允许本机用户使用 /dev/uinput）或按说明设置 uinput，然后重新启动 vemo";
  if (!passedOver.empty()) limitation += "（" + passedOver + "）";
  return std::make_unique<LimitedKeyOutput>(std::move(output), std::move(limitation));
}

}  // namespace vemo
