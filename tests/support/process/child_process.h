// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program a test or benchmark runs beside itself (Xvfb, xclip, trayer, jackd, vemo): started
// from an argument list with changes to the test's environment, waited for with a bound, and
// stopped with SIGTERM, then SIGKILL, and reaped, also when the test fails on the way. POSIX
// only. Not thread-safe: one thread owns an object.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vemo::test {

// How a ChildProcess starts its program.
struct ChildProcessOptions {
  // Each entry "NAME=value" sets a variable of the test's environment, "NAME" removes it;
  // of two entries for one name the later wins.
  std::vector<std::string> environment;
  // Where stdout and stderr go (created when missing); stdin is /dev/null.
  std::string output = "/dev/null";
  bool appendOutput = false;  // otherwise the file is emptied first
  bool newSession = false;    // setsid(): a terminal's signals and the test's group pass it by
  bool newGroup = false;      // a process group of its own in the test's session, as a shell's job
  bool emptyEnvironment = false;  // `environment` is applied to an empty one, not the test's
};

class ChildProcess {
 public:
  using Options = ChildProcessOptions;

  ChildProcess() = default;
  // Start(); throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, Options options = {});
  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs argv[0], looked up in PATH when it holds no '/'. A process this object still runs is
  // stopped first. Throws std::runtime_error with the reason when it cannot be started.
  void Start(const std::vector<std::string>& argv, Options options = {});

  bool Running();
  // The wait status (<sys/wait.h>) once it has ended, within `timeout`; nullopt while it runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL if it is still there after `grace`; reaped. Its wait status, or
  // nullopt when nothing was started.
  std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Forgets the process without stopping it (something else stops it, by its pid).
  void Release();

  // The process id of the last start; -1 before.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace vemo::test
