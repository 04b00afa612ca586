// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notices when the key output's guard stops guarding (its watcher process ended: killed, out
// of memory) and has a new watcher started; while there is none, Problem() says so for the
// status line, and a new one is tried every few seconds. Lives on the window's thread.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

#include "platform/keys/key_output_factory.h"

namespace vemo {

class KeyGuardWatch : public QObject {
  Q_OBJECT

 public:
  // `guard` (null: nothing to watch) must outlive the watch.
  explicit KeyGuardWatch(KeyOutputGuard* guard, QObject* parent = nullptr);

  // Empty while a watcher guards the keys.
  const QString& Problem() const { return problem_; }

  static constexpr int kRetryMs = 3000;

 signals:
  void ProblemChanged();

 private:
  void Watch();
  void WatcherEnded();

  KeyOutputGuard* guard_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer retry_;
  QString problem_;
};

// The status line's words for a guard without a watcher; `why` is the system's reason.
QString KeyGuardProblemText(const QString& why);

}  // namespace vemo
