// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Wayland desktop inside the test VM, as a user's session has one: udevd (so that the
// compositor's libinput takes uinput keyboards), seatd, and sway headless with libinput and
// Xwayland, run as the user "nobody". Root's clients (the tests, vemo) reach it through the
// absolute path of its socket. Every process it starts is stopped by its PID; every wait is
// bounded. Use from one thread.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/process/child_process.h"

namespace vemo::test {

// A program of the desktop with an environment of its own (nothing of the test's) and its
// output in a log file; stopped (SIGTERM, then SIGKILL) by its PID.
class LoggedProcess {
 public:
  // Throws std::runtime_error when it cannot start.
  LoggedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                std::string logPath);

  bool Running() { return process_.Running(); }
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5)) { process_.Stop(grace); }
  std::string Log() const;
  const std::string& LogPath() const { return logPath_; }
  pid_t Pid() const { return process_.Pid(); }

 private:
  std::string logPath_;
  ChildProcess process_;
};

// Runs a shell command bounded by `timeout` (coreutils timeout); its output, and whether it
// ended with status 0.
struct CommandResult {
  bool ok = false;
  std::string output;
};
CommandResult RunCommand(const std::string& command, std::chrono::seconds timeout = std::chrono::seconds(30));

class WaylandDesktop {
 public:
  // Installs `udevRule` (a rules file) under /run/udev/rules.d, then starts udevd, seatd and
  // sway with Xwayland. Throws std::runtime_error saying what did not come up.
  explicit WaylandDesktop(const std::string& udevRule);
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  // The environment of a client in this session, for root: WAYLAND_DISPLAY (absolute),
  // DISPLAY (Xwayland), XDG_SESSION_TYPE=wayland and a runtime folder of root's own.
  std::vector<std::string> ClientEnvironment() const;
  const std::string& XDisplay() const { return xDisplay_; }

  // swaymsg with `arguments` (shell words); its output.
  CommandResult Swaymsg(const std::string& arguments);
  // Waits until the compositor no longer lists an input device named `name`.
  bool WaitForInputGone(const std::string& name, std::chrono::milliseconds timeout);
  // Waits until the compositor has an input device named `name` (it took a uinput keyboard).
  bool WaitForInput(const std::string& name, std::chrono::milliseconds timeout);
  // Waits until a window titled `title` is in the compositor's tree.
  bool WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
  // Gives the window titled `title` the keyboard focus.
  bool Focus(const std::string& title);
  // Sets every keyboard's layout ("us", the first, "fr", "de").
  CommandResult SetLayout(const std::string& layout);

  // sway's output, for failure messages.
  std::string Log() const;

 private:
  std::unique_ptr<LoggedProcess> udevd_, seatd_, sway_;
  std::string runtimeDir_, clientRuntimeDir_, waylandSocket_, swaySocket_, xDisplay_;
  std::string layout_ = "us";
};

}  // namespace vemo::test
