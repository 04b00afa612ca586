// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records of started servers as scripts/pid-records.sh keeps them: a file holding "PID START",
// START being the process's start time (/proc/PID/stat field 22). With its start time a PID
// names one process, also after the PID has been reused.

#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace vemo::test {

// The start time of a running process; none for a zombie or a process that is gone.
inline std::optional<std::string> ProcessStart(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto end = stat.rfind(") ");  // "PID (name) state ...": the name may hold anything
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 1; i <= 20 && fields >> field; ++i) {
    if (i == 1 && (field == "Z" || field == "X")) return std::nullopt;
    if (i == 20) return field;
  }
  return std::nullopt;
}

// Writes the record of `pid` to `path` (atomically); false when the process is gone.
inline bool RecordPid(const std::string& path, pid_t pid) {
  const std::optional<std::string> start = ProcessStart(pid);
  if (!start) return false;
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << pid << ' ' << *start << '\n';
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The PID recorded in `path` while that very process still runs; -1 otherwise.
inline pid_t RecordedPid(const std::string& path) {
  std::ifstream file(path);
  long pid = -1;
  std::string start;
  if (!(file >> pid >> start) || pid <= 0) return -1;
  return ProcessStart(static_cast<pid_t>(pid)) == start ? static_cast<pid_t>(pid) : -1;
}

}  // namespace vemo::test
