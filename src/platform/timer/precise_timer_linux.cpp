// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/timer/precise_timer.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include <sys/timerfd.h>
#include <unistd.h>

namespace vemo {

// Gives the time of the monotonic clock and one wake-up at a chosen moment of it. WakeAt arms a
// timerfd with an absolute time on the clock that Now reads, so no conversion is needed; when it
// expires, the notifier's handler reads the descriptor and emits Woken. A new WakeAt replaces the
// one pending.
struct PreciseTimer::Native {
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
};

PreciseTimer::PreciseTimer(QObject* parent) : QObject(parent), native_(std::make_unique<Native>()) {
  native_->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (native_->fd < 0) {
    throw std::runtime_error("无法创建按键计时器：请关闭一些程序后重新启动 vemo（errno " + std::to_string(errno) + "）");
  }
  native_->notifier = new QSocketNotifier(native_->fd, QSocketNotifier::Read, this);
  connect(native_->notifier, &QSocketNotifier::activated, this, [this] {
    std::uint64_t expirations = 0;
    // The read clears the expiry, or the descriptor would stay readable and fire again. It fails
    // without blocking if the timer was set anew or cancelled meanwhile; then there is no Woken.
    if (::read(native_->fd, &expirations, sizeof expirations) > 0) emit Woken();
  });
}

PreciseTimer::~PreciseTimer() {
  // Before the close, so that the notifier never watches a closed descriptor.
  delete native_->notifier;
  ::close(native_->fd);
}

KeyTime PreciseTimer::Now() const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void PreciseTimer::WakeAt(KeyTime when) {
  // An absolute time of 0 would disarm the timer: a time long past becomes 1 ns.
  const auto ns = std::max<std::int64_t>(when.count(), 1);
  // The interval stays zero: the timer fires once.
  itimerspec spec{};
  // For example, 2500000123 ns becomes 2 s and 500000123 ns.
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  ::timerfd_settime(native_->fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void PreciseTimer::CancelWake() {
  const itimerspec off{};
  ::timerfd_settime(native_->fd, 0, &off, nullptr);
}

}  // namespace vemo
