// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vemo {

namespace {

// How long a second start waits for the first to answer; the first may still be starting.
constexpr int kAnswerWithinMs = 5000;

QString UserAndSession() {
#ifdef Q_OS_WIN
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return qEnvironmentVariable("USERNAME") + QStringLiteral("\nsession ") + QString::number(session);
#else
  QString session = qEnvironmentVariable("DISPLAY");
  session.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));  // ":0.0" is the display ":0"
  if (session.isEmpty()) session = QStringLiteral("wayland ") + qEnvironmentVariable("WAYLAND_DISPLAY");
  return QString::number(getuid()) + u'\n' + session;
#endif
}

// A folder only this user can write to.
QString LockFolder() {
#ifdef Q_OS_WIN
  return QDir::tempPath();
#else
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

}  // namespace

QString InstanceKey(const QString& settingsDirectory) {
  const QString identity = UserAndSession() + u'\n' + QDir::cleanPath(QDir(settingsDirectory).absolutePath());
  return QString::fromLatin1(
      QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
  const QString folder = LockFolder();
  if (folder.isEmpty()) return;
  lockPath_ = folder + QStringLiteral("/vemo-") + key + QStringLiteral(".lock");
  doorbell_ = InstanceDoorbell::Create(key, folder);
}

SingleInstance::~SingleInstance() {
  doorbell_.reset();
  if (lock_) lock_->unlock();
}

SingleInstance::Role SingleInstance::Claim() {
  if (lockPath_.isEmpty()) {
    problem_ = QStringLiteral("vemo：找不到放实例锁的目录，无法阻止第二个 vemo 同时运行：请设置 XDG_RUNTIME_DIR");
    return Role::Unguarded;
  }
  lock_ = std::make_unique<QLockFile>(lockPath_);
  lock_->setStaleLockTime(0);  // held for the whole run: only a dead holder makes it stale
  const QDeadlineTimer deadline(kAnswerWithinMs);
  while (true) {
    if (lock_->tryLock(0)) {
      QString error;
      if (!doorbell_->Listen([this] { emit ActivationRequested(); }, error)) {
        problem_ = QStringLiteral("vemo：再次启动 vemo 时无法唤出本窗口（%1）").arg(error);
      }
      return Role::First;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
      problem_ = QStringLiteral("vemo：无法创建 %1，无法阻止第二个 vemo 同时运行：请检查该目录的写入权限")
                     .arg(QDir::toNativeSeparators(lockPath_));
      return Role::Unguarded;
    }
    if (doorbell_->Ring()) return Role::Second;
    if (deadline.hasExpired()) break;
    QThread::msleep(100);  // the first one may not listen yet, or may just have ended
  }
  problem_ = QStringLiteral("vemo：已有一个 vemo 在运行，但它没有回应：请先结束它，再启动 vemo");
  return Role::Second;
}

}  // namespace vemo
