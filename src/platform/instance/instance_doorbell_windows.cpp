// SPDX-License-Identifier: GPL-3.0-or-later
// The doorbell on Windows: a registered window message, posted to every top-level window of
// the session; the first instance's windows (hidden ones too) pick out the one with its key.
// No named pipe, so the build needs no Qt network module.

#include "platform/instance/instance_doorbell.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCryptographicHash>

#include <windows.h>

#include <string>

namespace vemo {

namespace {

// The texts a user sees, in one place.
constexpr char kNoMessage[] = "Windows 没有给出窗口消息，请重新启动 vemo（RegisterWindowMessage: Windows error ";

UINT RingMessage() {
  static const UINT message = RegisterWindowMessageW(L"vemo-come-forward");
  return message;
}

WPARAM KeyBits(const QString& key) {
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
  WPARAM bits = 0;
  for (int i = 0; i < static_cast<int>(sizeof(WPARAM)); ++i) bits = (bits << 8) | static_cast<unsigned char>(hash[i]);
  return bits;
}

class WindowsDoorbell final : public InstanceDoorbell, public QAbstractNativeEventFilter {
 public:
  explicit WindowsDoorbell(const QString& key) : key_(KeyBits(key)) {}
  ~WindowsDoorbell() override {
    if (installed_) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  Result Listen(std::function<void(const QString&)> rung) override {
    if (RingMessage() == 0) return Result::Failure(kNoMessage + std::to_string(GetLastError()) + "）");
    rung_ = std::move(rung);
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
    return {};
  }

  bool Ring(const QString&) override {  // Windows has no activation tokens
    if (RingMessage() == 0) return false;
    // The first instance may take the foreground: it is what the user asked for by starting us.
    AllowSetForegroundWindow(ASFW_ANY);
    return PostMessageW(HWND_BROADCAST, RingMessage(), key_, 0) != 0;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    static_cast<void>(result);
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != RingMessage() || msg->wParam != key_) return false;
    // Every top-level window of ours gets the broadcast; answer it once.
    const DWORD now = GetTickCount();
    if (answered_ && now - lastAnswer_ < 500) return true;
    answered_ = true;
    lastAnswer_ = now;
    rung_(QString());
    return true;
  }

 private:
  WPARAM key_;
  std::function<void(const QString&)> rung_;
  bool installed_ = false;
  bool answered_ = false;
  DWORD lastAnswer_ = 0;
};

}  // namespace

std::unique_ptr<InstanceDoorbell> InstanceDoorbell::Create(const QString& key, const QString& folder) {
  static_cast<void>(folder);
  return std::make_unique<WindowsDoorbell>(key);
}

}  // namespace vemo
