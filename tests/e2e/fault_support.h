// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the fault tests: an X server of the test's own with no tray host and no window
// manager, and a watch on its root window for what a window manager would be asked to do.
// No X11 header here (its macros clash with gtest).

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace vemo::test {

// Xvfb (no TCP) on the first free display number from 140 on, stopped when destroyed.
// Throws std::runtime_error when none starts.
class OwnXServer {
 public:
  OwnXServer();
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const std::string& Name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Records the iconify requests (ICCCM WM_CHANGE_STATE to IconicState) that clients send to the
// root window from now on; without a window manager nobody else acts on them.
class IconifyRequests {
 public:
  explicit IconifyRequests(const std::string& display);
  ~IconifyRequests();
  IconifyRequests(const IconifyRequests&) = delete;
  IconifyRequests& operator=(const IconifyRequests&) = delete;

  // Whether `window` has asked to be iconified, waiting up to `timeout`.
  bool WaitFor(unsigned long window, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Turns the X server's key auto-repeat off while it lives: a key held down through a fault
// would otherwise repeat (release, press) while vemo works, and hide what vemo sent. Stuck
// keys are found with XQueryKeymap all the same.
class AutoRepeatOff {
 public:
  AutoRepeatOff();  // on $DISPLAY; throws std::runtime_error without an X server
  ~AutoRepeatOff();
  AutoRepeatOff(const AutoRepeatOff&) = delete;
  AutoRepeatOff& operator=(const AutoRepeatOff&) = delete;

 private:
  void* display_ = nullptr;
};

}  // namespace vemo::test
