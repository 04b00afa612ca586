// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/own_window_focus.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/window_system.h"

namespace vemo {

OwnWindowFocus::OwnWindowFocus() {
  const WindowSystem windowSystem = CurrentWindowSystem();
  if (windowSystem == WindowSystem::Native) system_ = SystemKeyboardFocus();
  noWindowSystem_ = windowSystem == WindowSystem::None;
}

bool OwnWindowFocus::Focused() {
  if (noWindowSystem_) return false;
  if (system_) {
    std::vector<std::uintptr_t> own;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      // Only windows that exist natively: winId() would create the others.
      if (window->handle() != nullptr && window->isVisible()) {
        own.push_back(static_cast<std::uintptr_t>(window->winId()));
      }
    }
    if (const std::optional<bool> focused = system_->IsIn(own)) return *focused;
  }
  // A hidden window takes no keys, whatever Qt has not heard yet about the focus.
  const QWindow* focused = QGuiApplication::focusWindow();
  return focused != nullptr && focused->isVisible();
}

}  // namespace vemo
