// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop whose tray is a StatusNotifierItem host: a session D-Bus of the test's own
// (dbus-daemon) and a host on it (status_notifier_host.py) that takes the items registering
// with it and activates them as a click on their icon does. Both are stopped by PID.

#include <chrono>
#include <string>

#include "vemo_process.h"

namespace vemo::test {

class StatusNotifierTray {
 public:
  // Starts the bus and the host; throws std::runtime_error when the host is not ready in 10 s.
  StatusNotifierTray();
  ~StatusNotifierTray();  // the host, then the bus
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return address_; }
  // Whether an item registered with the host within the time-out.
  bool WaitForItem(std::chrono::milliseconds timeout);
  // Activates the item that registered last, as the desktop does on a click on its icon;
  // true once the item has answered.
  bool Activate(std::chrono::milliseconds timeout);
  // Asks the item for its menu, as a host that draws no DBusMenu does (ContextMenu), or with
  // the secondary activation (a middle click, SecondaryActivate); true once it answered.
  bool AskForMenu(std::chrono::milliseconds timeout);
  bool SecondaryActivate(std::chrono::milliseconds timeout);
  // Whether the item's tool tip, read again after it said it changed, held `text`.
  bool WaitForToolTip(const std::string& text, std::chrono::milliseconds timeout);
  // What the bus and the host said, for failure messages.
  std::string Log() const;

 private:
  int Count(const std::string& linePrefix) const;
  bool Call(int signal, const std::string& answer, std::chrono::milliseconds timeout);

  std::string socketPath_;
  std::string address_;
  VemoProcess bus_;
  VemoProcess host_;
};

}  // namespace vemo::test
