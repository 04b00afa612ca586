// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The check every end-to-end test ends with: vemo, stopped as a session's end stops it, exits
// with status 0. A sanitizer report in vemo fails the test here.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "e2e_helpers.h"
#include "vemo_process.h"

namespace vemo::test {

// SIGTERM (SIGKILL after a grace period) when vemo still runs; then its exit status must be 0.
inline ::testing::AssertionResult StopsCleanly(VemoProcess& vemo) {
  vemo.Stop();
  const std::optional<int> status = vemo.WaitForExit(std::chrono::milliseconds(0));
  if (ExitedWith(status, 0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "vemo did not end cleanly on SIGTERM: " << ExitDescription(status)
                                       << "\n"
                                       << vemo.Log();
}

}  // namespace vemo::test
