// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the end-to-end tests: shell commands and JACK connections (from
// jack_tools.h), bounded waits, a large key map text, and how vemo ended.

#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "support/jack/jack_tools.h"

namespace vemo::test {

// Polls `done` every 20 ms until it holds or the time-out passes.
inline bool WaitFor(std::chrono::milliseconds timeout, const auto& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A key map text of `lines` lines such as "4a=k", LF after each, keys cycling through 00-ff:
// 5 bytes a line.
inline std::string KeyMapOfLines(int lines) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 5);
  for (int i = 0; i < lines; ++i) {
    text += {kDigits[(i >> 4) & 15], kDigits[i & 15], '=', static_cast<char>('a' + i % 26), '\n'};
  }
  return text;
}

// A wait status (VemoProcess::WaitForExit) in words, for failure messages.
inline std::string ExitDescription(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "ended oddly";
}

// Whether the process ended by exiting with `code`.
inline bool ExitedWith(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace vemo::test
