// SPDX-License-Identifier: GPL-3.0-or-later
// SystemKeyboardFocus on Windows: keys go to the foreground window.

#include <windows.h>

#include <algorithm>

#include "platform/focus/keyboard_focus.h"

namespace vemo {
namespace {

class WindowsKeyboardFocus final : public KeyboardFocus {
 public:
  std::optional<bool> IsIn(std::span<const std::uintptr_t> windows) override {
    HWND front = GetForegroundWindow();
    if (front == nullptr) return false;  // none in front (switching, locked): keys go nowhere
    if (std::find(windows.begin(), windows.end(), reinterpret_cast<std::uintptr_t>(front)) !=
        windows.end()) {
      return true;
    }
    // A window of ours that the toolkit does not list (a system dialog) counts as well.
    DWORD process = 0;
    return GetWindowThreadProcessId(front, &process) != 0 && process == GetCurrentProcessId();
  }
};

}  // namespace

std::unique_ptr<KeyboardFocus> SystemKeyboardFocus() {
  return std::make_unique<WindowsKeyboardFocus>();
}

}  // namespace vemo
