// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has neither FIFOs nor device files in the file system: asking by name serves.
#include "platform/files/regular_file.h"

#include <QFileInfo>

namespace vemo {

Result OpenRegularFile(QFile& file) {
  const QFileInfo info(file.fileName());
  if (!info.isFile()) return Result::Failure("不是普通文件");
  if (!file.open(QIODevice::ReadOnly)) return Result::Failure(file.errorString().toStdString());
  return {};
}

}  // namespace vemo
