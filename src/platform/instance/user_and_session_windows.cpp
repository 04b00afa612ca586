// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows: the user name and the session (each log-on, a remote desktop one too, has its own).
#include "platform/instance/user_and_session.h"

#include <windows.h>

namespace vemo {

QString UserAndSession() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return qEnvironmentVariable("USERNAME") + QStringLiteral("\nsession ") + QString::number(session);
}

}  // namespace vemo
