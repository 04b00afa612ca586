// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a file for reading only when it is a regular file: a FIFO would block whoever opens it,
// and a device (a link to /dev/zero) never ends. On Unix the check is made without blocking,
// on what was opened rather than on a name that may change meanwhile. Any thread.

#include <QFile>

#include "platform/result.h"

namespace vemo {

// Opens `file` (its fileName()) read-only. Fails with the reason when it is no regular file or
// cannot be opened; `file` is closed then.
Result OpenRegularFile(QFile& file);

}  // namespace vemo
