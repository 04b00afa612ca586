// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/windows_device_changes.h"

#include <QByteArray>

#include <windows.h>
#include <dbt.h>

namespace vemo {

bool WindowsDeviceChanges::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "windows_generic_MSG") return false;
  const MSG& msg = *static_cast<const MSG*>(message);
  if (msg.message != WM_DEVICECHANGE) return false;
  // The device tree changed (sent to every top-level window, without registering), or a
  // device interface came or went.
  if (msg.wParam == DBT_DEVNODES_CHANGED || msg.wParam == DBT_DEVICEARRIVAL ||
      msg.wParam == DBT_DEVICEREMOVECOMPLETE) {
    changed_();
  }
  return false;  // others may want it too
}

}  // namespace vemo
