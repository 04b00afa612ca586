// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the platform layer reports failure. A call that can fail returns a Result: success, or
// a failure with its reason in a sentence the user can act on (Chinese, as the window's texts;
// the system's own message may follow in brackets). A call that makes something returns it,
// null on failure, and its Result through a last parameter `Result* result` (null: the
// caller does not need the reason). What stays true of a
// long-lived object (a key output that stopped working, a MIDI service that is not running)
// is asked of the object itself (Working() and LastError(), Available() and
// UnavailableReason()). No exception leaves a platform call: a library that throws (RtMidi,
// the standard library's allocation) is caught where it is called and turned into a reason.
// Qt-free; any thread.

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
