// SPDX-License-Identifier: GPL-3.0-or-later
// On Unix: the user id and the display the session's programs open.
#include "platform/instance/user_and_session.h"

#include <QRegularExpression>

#include <unistd.h>

namespace vemo {

QString UserAndSession() {
  QString session = qEnvironmentVariable("DISPLAY");
  session.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));  // ":0.0" is the display ":0"
  if (session.isEmpty()) session = QStringLiteral("wayland ") + qEnvironmentVariable("WAYLAND_DISPLAY");
  return QString::number(getuid()) + u'\n' + session;
}

}  // namespace vemo
