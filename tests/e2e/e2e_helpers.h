#pragma once
// Small helpers shared by the end-to-end tests: shell commands, JACK connections as
// `jack_lsp -c` lists them, and bounded waits.

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

namespace vemo::test {

// Runs a shell command and returns what it printed on standard output.
inline std::string RunCommand(const char* command) {
  std::string output;
  if (FILE* pipe = popen(command, "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// Whether `port` has a connection, as `jack_lsp -c` lists it. Asked of another process: a
// second JACK client in this process next to the test's sender could end up deaf.
inline bool JackPortConnected(const std::string& port) {
  std::istringstream lines(RunCommand("jack_lsp -c 2>/dev/null"));
  std::string line;
  bool inPort = false;
  while (std::getline(lines, line)) {
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!indented) {
      inPort = line == port;
    } else if (inPort) {
      return true;
    }
  }
  return false;
}

// Polls `done` every 20 ms until it holds or the time-out passes.
inline bool WaitFor(std::chrono::milliseconds timeout, const auto& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vemo::test
