// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "app/platform_texts.h"
#include "platform/instance/user_and_session.h"

namespace vemo {

namespace {

// How long a second start waits for the first to answer; the first may still be starting.
constexpr int kAnswerWithinMs = 5000;

// The desktop's permission for this start to take the focus on Wayland, which the first one
// uses instead. GLib 2.74 (Debian 12's, which GNOME launches programs with) sets the startup
// id only, which GTK also takes as the token; Qt's X11 plugin has taken that one away by now.
QString ActivationToken() {
  const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
  return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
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
    problem_ = QCoreApplication::translate(
        "vemo", "找不到只属于你的运行目录，无法阻止第二个 vemo 同时运行：请设置 XDG_RUNTIME_DIR");
    return Role::Unguarded;
  }
  // Reading a lock that is no file could block (a FIFO); no vemo makes one.
  const QFileInfo existing(lockPath_);
  if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
    problem_ = QCoreApplication::translate("vemo", "%1 不是 vemo 的锁文件，无法阻止第二个 vemo 同时运行：请删除它")
                   .arg(QDir::toNativeSeparators(lockPath_));
    return Role::Unguarded;
  }
  lock_ = std::make_unique<QLockFile>(lockPath_);
  lock_->setStaleLockTime(0);  // held for the whole run: only a dead holder makes it stale
  const QDeadlineTimer deadline(kAnswerWithinMs);
  int silentAndUnreadable = 0;
  while (true) {
    if (lock_->tryLock(0)) {
      if (const Result listening =
              doorbell_->Listen([this](const QString& token) { emit ActivationRequested(token); });
          !listening) {
        problem_ = QCoreApplication::translate("vemo", "再次启动 vemo 时无法唤出本窗口：%1")
                       .arg(TranslatedPlatformText(QString::fromStdString(listening.Reason())));
      }
      return Role::First;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
      problem_ =
          QCoreApplication::translate("vemo", "无法创建 %1，无法阻止第二个 vemo 同时运行：请检查该目录的写入权限")
              .arg(QDir::toNativeSeparators(lockPath_));
      return Role::Unguarded;
    }
    if (doorbell_->Ring(ActivationToken())) return Role::Second;
    // A holder writes who it is the moment it has the lock. One that says nothing (an empty
    // file, left by a full disk or a crash at that moment) for a whole round and does not
    // answer is no holder: the lock is stale.
    qint64 pid = 0;
    QString host;
    QString application;
    silentAndUnreadable = lock_->getLockInfo(&pid, &host, &application) ? 0 : silentAndUnreadable + 1;
    if (silentAndUnreadable >= 2 && RemoveLockWithoutHolder()) continue;
    if (deadline.hasExpired()) break;
    QThread::msleep(100);  // the first one may not listen yet, or may just have ended
  }
  problem_ = QCoreApplication::translate("vemo", "已有一个 vemo 在运行，但它没有回应：请先结束它，再启动 vemo");
  return Role::Second;
}

bool SingleInstance::RemoveLockWithoutHolder() {
  // Qt takes the file's own lock before it removes the file, which fails while a live holder
  // has it.
  if (lock_->removeStaleLockFile()) return true;
  // A file we may not even write to was not made by a vemo of ours (it makes the file
  // writable for its user): only its name is in our way.
  return !QFileInfo(lockPath_).isWritable() && QFile::remove(lockPath_);
}

}  // namespace vemo
