// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clocks for driving the key timing stage and the file player in tests: one whose time the test
// sets, and the steady clock with a wake-up the test's own loop polls.
//
// Threading: the test's thread only.

#include <chrono>
#include <optional>

#include "core/key_clock.h"

namespace vemo::test {

// Time stands still until the test moves `now`; `wake` is what the stage asked for.
class FakeKeyClock : public KeyClock {
 public:
  explicit FakeKeyClock(KeyTime start = KeyTime{0}) : now(start) {}
  KeyTime Now() const override { return now; }
  void WakeAt(KeyTime when) override { wake = when; }
  void CancelWake() override { wake.reset(); }
  KeyTime now;
  std::optional<KeyTime> wake;
};

// Real time, with no timer of its own: the test's loop calls Poll, which runs `due` once the
// asked-for wake-up has come.
class SteadyKeyClock final : public KeyClock {
 public:
  KeyTime Now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
  void WakeAt(KeyTime when) override { wake = when; }
  void CancelWake() override { wake.reset(); }
  template <class Due>
  void Poll(Due&& due) {
    if (wake && *wake <= Now()) {
      wake.reset();
      due();
    }
  }
  std::optional<KeyTime> wake;
};

}  // namespace vemo::test
