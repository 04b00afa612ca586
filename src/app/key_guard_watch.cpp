// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_guard_watch.h"

#include <QCoreApplication>

#include <string>

#include "app/platform_texts.h"

namespace vemo {

QString KeyGuardProblemText(const QString& why) {
  return QCoreApplication::translate(
             "vemo", "按键守护进程已退出，正在重新启动（%1）：在此之前若 vemo 被强行结束，按住的键不会松开")
      .arg(TranslatedPlatformText(why));
}

KeyGuardWatch::KeyGuardWatch(KeyOutputGuard* guard, const QString& startProblem, QObject* parent)
    : QObject(parent), guard_(guard) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &KeyGuardWatch::WatcherEnded);
  problem_ = TranslatedPlatformText(guard_ != nullptr ? QString::fromStdString(guard_->Problem()) : startProblem);
  Watch();
}

void KeyGuardWatch::Watch() {
  if (guard_ == nullptr) return;
#ifdef Q_OS_WIN
  if (guard_->EndedEvent() != nullptr) {
    ended_ = std::make_unique<QWinEventNotifier>(guard_->EndedEvent());
    connect(ended_.get(), &QWinEventNotifier::activated, this, [this] {
      ended_->setEnabled(false);  // signalled until replaced
      QTimer::singleShot(0, this, &KeyGuardWatch::WatcherEnded);
    });
    return;
  }
#endif
  if (guard_->EndedNotice() < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(guard_->EndedNotice(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    notifier_->setEnabled(false);  // readable until replaced
    QTimer::singleShot(0, this, &KeyGuardWatch::WatcherEnded);
  });
}

void KeyGuardWatch::WatcherEnded() {
  notifier_.reset();
#ifdef Q_OS_WIN
  ended_.reset();
#endif
  std::string why;
  const bool replaced = guard_->Replace(&why);
  const QString problem =
      replaced ? TranslatedPlatformText(QString::fromStdString(guard_->Problem()))
               : KeyGuardProblemText(QString::fromStdString(why));
  if (replaced) {
    Watch();
  } else {
    retry_.start();
  }
  if (problem != problem_) {
    problem_ = problem;
    emit ProblemChanged();
  }
}

}  // namespace vemo
