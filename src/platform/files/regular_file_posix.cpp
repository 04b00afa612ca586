// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/regular_file.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemo {

Result OpenRegularFile(QFile& file) {
  const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Result::Failure(QString::fromLocal8Bit(std::strerror(errno)).toStdString());
  struct stat status{};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Result::Failure("不是普通文件");
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return Result::Failure(file.errorString().toStdString());
  }
  return {};
}

}  // namespace vemo
