// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_notifier_tray.h"

#include <unistd.h>

#include <csignal>
#include <sstream>
#include <stdexcept>

#include "e2e_helpers.h"

namespace vemo::test {

using namespace std::chrono_literals;

StatusNotifierTray::StatusNotifierTray()
    : socketPath_("/tmp/vemo-e2e-bus-" + std::to_string(getpid())),
      address_("unix:path=" + socketPath_),
      bus_("/usr/bin/dbus-daemon"),
      host_("/usr/bin/python3") {
  unlink(socketPath_.c_str());
  bus_.Start({}, {"--session", "--nofork", "--nopidfile", "--address=" + address_});
  if (!WaitFor(10s, [&] { return access(socketPath_.c_str(), F_OK) == 0 || !bus_.Running(); }) || !bus_.Running()) {
    throw std::runtime_error("dbus-daemon did not start:\n" + bus_.Log());
  }
  host_.Start({"DBUS_SESSION_BUS_ADDRESS=" + address_}, {VEMO_STATUS_NOTIFIER_HOST});
  if (!WaitFor(10s, [&] { return Count("ready") > 0 || !host_.Running(); }) || !host_.Running()) {
    throw std::runtime_error("the StatusNotifierItem host did not start:\n" + Log());
  }
}

StatusNotifierTray::~StatusNotifierTray() {
  host_.Stop();
  bus_.Stop();
  unlink(socketPath_.c_str());
}

bool StatusNotifierTray::WaitForItem(std::chrono::milliseconds timeout) {
  return WaitFor(timeout, [&] { return Count("item ") > 0; });
}

bool StatusNotifierTray::Activate(std::chrono::milliseconds timeout) {
  const int before = Count("activated ");
  if (!host_.Running() || kill(host_.Pid(), SIGUSR1) != 0) return false;
  return WaitFor(timeout, [&] { return Count("activated ") > before; });
}

bool StatusNotifierTray::Call(int signal, const std::string& answer, std::chrono::milliseconds timeout) {
  const int before = Count(answer + " ");
  if (!host_.Running() || kill(host_.Pid(), signal) != 0) return false;
  return WaitFor(timeout, [&] { return Count(answer + " ") > before && Count(answer + " failed") == 0; });
}

bool StatusNotifierTray::AskForMenu(std::chrono::milliseconds timeout) { return Call(SIGUSR2, "menu-asked", timeout); }

bool StatusNotifierTray::SecondaryActivate(std::chrono::milliseconds timeout) {
  return Call(SIGHUP, "secondary", timeout);
}

bool StatusNotifierTray::WaitForToolTip(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(timeout, [&] {
    std::istringstream lines(host_.Log());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("tooltip ", 0) == 0 && line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

std::string StatusNotifierTray::Log() const {
  return "dbus-daemon:\n" + bus_.Log() + "StatusNotifierItem host:\n" + host_.Log();
}

int StatusNotifierTray::Count(const std::string& linePrefix) const {
  std::istringstream lines(host_.Log());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(linePrefix, 0) == 0) ++count;
  }
  return count;
}

}  // namespace vemo::test
