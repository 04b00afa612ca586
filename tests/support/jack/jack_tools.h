// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JACK as its command-line tools see it, for tests. Asked of another process: a second JACK
// client in the test's process next to its sender could end up deaf.

#include <cstdio>
#include <sstream>
#include <string>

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

// Whether `port` has a connection, or one to `to` when given, as `jack_lsp -c` lists it: each
// port at the start of a line, the ports it is connected to below it, indented by spaces or a
// tab.
inline bool JackPortConnected(const std::string& port, const std::string& to = {}) {
  std::istringstream lines(RunCommand("jack_lsp -c 2>/dev/null"));
  std::string line;
  bool inPort = false;
  while (std::getline(lines, line)) {
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!indented) {
      inPort = line == port;
    } else if (inPort) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (to.empty() || (start != std::string::npos && line.compare(start, std::string::npos, to) == 0)) return true;
    }
  }
  return false;
}

}  // namespace vemo::test
