// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/handed_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/files/regular_file.h"

namespace vemo {

namespace {

constexpr char kFileName[] = "handed-file";
constexpr qint64 kMaxPathBytes = 32 * 1024;

}  // namespace

bool HandFile(const QString& settingsDirectory, const QString& path) {
  if (settingsDirectory.isEmpty() || !QDir().mkpath(settingsDirectory)) return false;
  QSaveFile file(QDir(settingsDirectory).filePath(QString::fromLatin1(kFileName)));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QFileInfo(path).absoluteFilePath().toUtf8());
  return file.commit();
}

std::optional<QString> TakeHandedFile(const QString& settingsDirectory) {
  if (settingsDirectory.isEmpty()) return std::nullopt;
  QFile file(QDir(settingsDirectory).filePath(QString::fromLatin1(kFileName)));
  if (!file.exists() || !OpenRegularFile(file)) return std::nullopt;
  const QByteArray bytes = file.read(kMaxPathBytes);
  file.close();
  file.remove();
  if (bytes.isEmpty()) return std::nullopt;
  return QString::fromUtf8(bytes);
}

}  // namespace vemo
