// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the window in front can receive vemo's keystrokes. Windows silently drops keystrokes
// that a program sends to a window of a process with a higher integrity level (a game started
// as administrator); SendInput reports success all the same. The decision is plain logic over
// what a ProcessRightsQuery reports, so that it is tested without Windows.

#include <cstdint>
#include <optional>
#include <string>

namespace vemo {

// Windows' integrity levels: the last sub-authority of a process token's mandatory label.
inline constexpr std::uint32_t kLowIntegrity = 0x1000;
inline constexpr std::uint32_t kMediumIntegrity = 0x2000;
inline constexpr std::uint32_t kHighIntegrity = 0x3000;
inline constexpr std::uint32_t kSystemIntegrity = 0x4000;

struct ForegroundProcess {
  bool exists = false;  // false: no window is in front (the desktop is locked or switching)
  bool own = false;     // the window is one of vemo's
  // The process's integrity level; empty when Windows refused to tell, which it does for
  // processes with more rights than ours.
  std::optional<std::uint32_t> integrity;
  std::string title;  // the window's title, UTF-8
};

// The process queries the decision needs. Windows: windows_process_rights.h.
class ProcessRightsQuery {
 public:
  virtual ~ProcessRightsQuery() = default;
  // vemo's own integrity level; empty when it cannot be read.
  virtual std::optional<std::uint32_t> OwnIntegrity() = 0;
  virtual ForegroundProcess Foreground() = 0;
};

struct ForegroundVerdict {
  bool refusesKeys = false;  // the window in front runs with more rights than vemo
  std::string title;         // its title, UTF-8, when it refuses keys
  friend bool operator==(const ForegroundVerdict&, const ForegroundVerdict&) = default;
};

// The verdict for the window in front now. vemo's own windows, and a front window that is
// missing, leave the previous verdict standing: the user switches to vemo to read the warning
// about the game behind it.
ForegroundVerdict JudgeForeground(ProcessRightsQuery& query, const ForegroundVerdict& previous);

}  // namespace vemo
