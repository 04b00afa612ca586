// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real vemo program (or a server a test runs beside it) as a child process of the test,
// its output kept in a log file of its own.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process/child_process.h"

namespace vemo::test {

// Each object has a configuration folder of its own (XDG_CONFIG_HOME), kept across its starts
// and removed with it, so that what one test saves never reaches another.
class VemoProcess {
 public:
  explicit VemoProcess(std::string executable);
  ~VemoProcess();  // ends the program if it still runs (SIGTERM, then SIGKILL)
  VemoProcess(const VemoProcess&) = delete;
  VemoProcess& operator=(const VemoProcess&) = delete;

  // Starts it with the test's environment, on the X11 platform plugin, with XDG_CONFIG_HOME
  // set to ConfigHome(). Each entry of `environmentChanges` is "NAME=value" (set) or "NAME"
  // (removed), and goes before those; `arguments` follow the program's name.
  void Start(const std::vector<std::string>& environmentChanges = {},
             const std::vector<std::string>& arguments = {});
  bool Running();
  // The wait status once it ended within the time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL if it is still there after `grace`.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // What it wrote to stdout and stderr.
  std::string Log() const;
  // The process id of the last start; -1 before.
  pid_t Pid() const { return process_.Pid(); }
  // Its XDG_CONFIG_HOME; vemo keeps its settings in ConfigHome() + "/vemo".
  const std::string& ConfigHome() const { return configHome_; }

 private:
  std::string executable_;
  std::string logPath_;
  std::string configHome_;
  ChildProcess process_;
};

}  // namespace vemo::test
