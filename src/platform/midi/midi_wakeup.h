// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wakes the Qt thread from the MIDI thread without blocking, allocating or polling: an
// eventfd (Linux) or a pipe (other POSIX systems) watched by a QSocketNotifier, or an
// auto-reset event watched by a QWinEventNotifier (Windows).

#include <QObject>

#include <memory>

namespace vemo {

class MidiWakeup : public QObject {
  Q_OBJECT
 public:
  explicit MidiWakeup(QObject* parent = nullptr);
  ~MidiWakeup() override;

  // Any thread, realtime ones included: one system call, no lock, no allocation.
  void Signal() noexcept;

 signals:
  // On the thread this object lives in, after one or more Signal() calls. The wake-up is
  // already consumed when it is emitted: a Signal() from now on wakes again.
  void Woken();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace vemo
