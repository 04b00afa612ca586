// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time the key timing stage keeps its keys by, and the one wake-up it asks for. The
// platform gives a precise one (platform/timer/precise_timer.h); tests give one they advance by
// hand.
//
// Threading: called from the thread of the stage that owns the wake-up (the window's).

#include <chrono>

namespace vemo {

// Nanoseconds on a monotonic clock, from a start of its own.
using KeyTime = std::chrono::nanoseconds;

class KeyClock {
 public:
  virtual ~KeyClock() = default;
  virtual KeyTime Now() const = 0;
  // Asks for one wake-up at `when` or as soon after as the system allows (at once when it has
  // passed); it replaces any earlier one. Its owner then calls the stage's Due().
  virtual void WakeAt(KeyTime when) = 0;
  virtual void CancelWake() = 0;
};

}  // namespace vemo
