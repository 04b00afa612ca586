// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/midi_wakeup.h"

#include <QWinEventNotifier>

#include <stdexcept>
#include <string>

#include <windows.h>

namespace vemo {

// Lets any thread raise a Qt signal through a Windows event: Signal sets it, the notifier's wait
// resets it, and Woken is emitted from the event loop. Sets that come before the wait has consumed
// the event merge into one emission.
struct MidiWakeup::Native {
  HANDLE event = nullptr;  // auto-reset: the notifier's wait consumes it
  QWinEventNotifier* notifier = nullptr;
};

MidiWakeup::MidiWakeup(QObject* parent) : QObject(parent), native_(std::make_unique<Native>()) {
  native_->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (native_->event == nullptr) {
    throw std::runtime_error("无法创建 MIDI 唤醒事件：请关闭一些程序后重新启动 vemo（error " +
                             std::to_string(::GetLastError()) + "）");
  }
  native_->notifier = new QWinEventNotifier(native_->event, this);
  connect(native_->notifier, &QWinEventNotifier::activated, this, [this] { emit Woken(); });
}

MidiWakeup::~MidiWakeup() {
  // Deleted by hand, because QObject deletes its children only after this body, when the handle is
  // already closed.
  delete native_->notifier;
  ::CloseHandle(native_->event);
}

void MidiWakeup::Signal() noexcept { ::SetEvent(native_->event); }

}  // namespace vemo
