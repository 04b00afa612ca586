// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the platform layer, and the program's stores above it, report failure. A call that can
// fail returns a Result: success, or a failure with its reason in a sentence the user can act
// on (Chinese, as the window's texts; the system's own message may follow in brackets). A call
// that makes something returns it, null on failure, and its Result through a last parameter
// `Result* result` (null: the caller does not need the reason). What stays true of a
// long-lived object (a key output that stopped working, a MIDI service that is not running, a
// settings file that cannot be saved) is asked of the object itself: Working() and
// LastError(), Available() and UnavailableReason(), Problem(). A failure never leaves a
// platform call as an exception: what a library throws (RtMidi) is caught where it is called
// and becomes a reason. Two throws remain, neither a failure to report: a caller's mistake
// (TMidiInput::SetDeviceID on an open port), and a system with no descriptor left for the MIDI
// input's wake-up, which ends the start with a message. Qt-free; any thread.

#include <string>
#include <utility>

namespace vemo {

class Result {
 public:
  // Success.
  Result() = default;
  static Result Failure(std::string reason) { return Result(std::move(reason)); }

  bool Succeeded() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  // Why it failed; empty on success.
  const std::string& Reason() const { return reason_; }

 private:
  explicit Result(std::string reason) : reason_(std::move(reason)), failed_(true) {}

  std::string reason_;
  bool failed_ = false;
};

}  // namespace vemo
