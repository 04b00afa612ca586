// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An X server of the test's own (Xvfb, no TCP, no window manager, no tray host), for tests that
// kill it, start it again or need one without an extension. No X11 header here (its macros
// clash with gtest).

#include <string>
#include <vector>

#include "support/process/child_process.h"

namespace vemo::test {

class PrivateXServer {
 public:
  // Starts Xvfb on the first free display from :140 on and waits until it answers.
  // `extraArguments` go to Xvfb as they are, e.g. {"-extension", "XTEST"}.
  // Throws std::runtime_error when none starts.
  explicit PrivateXServer(std::vector<std::string> extraArguments = {});
  ~PrivateXServer();  // Stop()
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // SIGTERM, then SIGKILL after 5 s. Xvfb removes its lock file and socket itself.
  void Stop();
  // Starts it again on the same display number; false when it does not answer within 10 s
  // (another server may have taken the number meanwhile).
  bool Restart();

  const std::string& Name() const { return name_; }  // ":N"

 private:
  bool Launch(int number);

  std::vector<std::string> extraArguments_;
  ChildProcess server_;
  int number_ = -1;
  std::string name_;
};

}  // namespace vemo::test
