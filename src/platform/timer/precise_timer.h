// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key timing stage's clock: the monotonic clock, and one wake-up to well under a
// millisecond, delivered on the thread this object lives in (an event loop's). A timerfd
// watched by a QSocketNotifier (Linux), a high-resolution waitable timer watched by a
// QWinEventNotifier (Windows); Qt's own timers round to whole milliseconds.
//
// Threading: the thread this object lives in only.

#include <QObject>

#include <memory>

#include "core/key_clock.h"

namespace vemo {

class PreciseTimer final : public QObject, public KeyClock {
  Q_OBJECT
 public:
  explicit PreciseTimer(QObject* parent = nullptr);
  ~PreciseTimer() override;

  KeyTime Now() const override;
  void WakeAt(KeyTime when) override;
  void CancelWake() override;

 signals:
  // The time asked for by WakeAt has come.
  void Woken();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace vemo
