// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process queries of foreground_rights.h on Windows, and a watch on the window in front.

#include <windows.h>

#include <functional>

#include "platform/rights/foreground_rights.h"

namespace vemo {

class WindowsProcessRights final : public ProcessRightsQuery {
 public:
  std::optional<std::uint32_t> OwnIntegrity() override;
  ForegroundProcess Foreground() override;
};

// Calls `changed` whenever a window of another program comes to the front, on the thread that
// made the watch, from its message loop (a WinEvent hook: nothing runs while the front stays).
// One watch at a time.
class ForegroundWatch {
 public:
  explicit ForegroundWatch(std::function<void()> changed);
  ~ForegroundWatch();
  ForegroundWatch(const ForegroundWatch&) = delete;
  ForegroundWatch& operator=(const ForegroundWatch&) = delete;

  // False when Windows refused the hook: then nothing is reported.
  bool Watching() const { return hook_ != nullptr; }

 private:
  static void CALLBACK OnForeground(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                    LONG child, DWORD thread, DWORD time);

  std::function<void()> changed_;
  HWINEVENTHOOK hook_ = nullptr;
};

}  // namespace vemo
