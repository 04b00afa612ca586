// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notices when the key output's guard stops guarding (its watcher process ended: killed, out
// of memory) and has a new watcher started; while there is none, Problem() says so for the
// status line, and a new one is tried every few seconds. It also says why a guard could not
// start, and what a running guard cannot do. Lives on the window's thread.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#endif

#include "platform/keys/key_output_factory.h"

namespace vemo {

class KeyGuardWatch : public QObject {
  Q_OBJECT

 public:
  // `guard` (null: nothing to watch) must outlive the watch. `startProblem`: why there is no
  // guard where one was needed (StartKeyOutputGuard's reason); empty when none was needed.
  explicit KeyGuardWatch(KeyOutputGuard* guard, const QString& startProblem = {}, QObject* parent = nullptr);

  // Empty while a watcher guards the keys fully.
  const QString& Problem() const { return problem_; }

  static constexpr int kRetryMs = 3000;

 signals:
  void ProblemChanged();

 private:
  void Watch();
  void WatcherEnded();

  KeyOutputGuard* guard_;
  std::unique_ptr<QSocketNotifier> notifier_;
#ifdef Q_OS_WIN
  std::unique_ptr<QWinEventNotifier> ended_;
#endif
  QTimer retry_;
  QString problem_;
};

// The status line's words for a guard without a watcher; `why` is the system's reason.
QString KeyGuardProblemText(const QString& why);

}  // namespace vemo
