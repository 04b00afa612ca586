// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the fault tests: a watch on the root window for what a window manager would be
// asked to do, and the X server's auto-repeat turned off. No X11 header here (its macros clash
// with gtest).

#include <chrono>
#include <memory>
#include <string>

namespace vemo::test {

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

// Grabs the X server ($DISPLAY) while it lives, as a screenshot tool does: every other
// client's requests wait, so a program that waits for the server's answer stalls.
class ServerGrab {
 public:
  ServerGrab();  // throws std::runtime_error without an X server
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  void* display_ = nullptr;
};

}  // namespace vemo::test
