// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows multimedia API sends no notice when MIDI devices come or go, but Windows tells
// every top-level window of a change of devices (WM_DEVICECHANGE). This filter sees that
// message among the native events of the Qt windows and calls back, so that the ports are
// listed again (TMidiInput::DevicesChanged). Windows only; install it with
// QCoreApplication::installNativeEventFilter.

#include <QAbstractNativeEventFilter>

#include <functional>
#include <utility>

namespace vemo {

class WindowsDeviceChanges final : public QAbstractNativeEventFilter {
 public:
  explicit WindowsDeviceChanges(std::function<void()> changed) : changed_(std::move(changed)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<void()> changed_;
};

}  // namespace vemo
