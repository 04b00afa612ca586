// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_system.h"

#include <QGuiApplication>
#include <QString>

namespace vemo {

WindowSystem CurrentWindowSystem() {
  // XWayland's focus, say, says nothing about Wayland windows: only these plugins' ids count.
  const QString platform = QGuiApplication::platformName();
  if (platform == u"xcb" || platform == u"windows") return WindowSystem::Native;
  if (platform == u"offscreen" || platform == u"minimal") return WindowSystem::None;
  return WindowSystem::Other;
}

}  // namespace vemo
