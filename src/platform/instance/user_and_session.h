// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who runs this process and in which desktop session, as one text: the user and the X display,
// the Wayland display or the Windows session. Two processes of one user in one session get the
// same text; the single-instance guard names its lock and doorbell after it. Any thread.

#include <QString>

namespace vemo {

QString UserAndSession();

}  // namespace vemo
