// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/timer/precise_timer.h"

#include <QWinEventNotifier>

#include <algorithm>

#include <stdexcept>
#include <string>

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// For SDK headers without the name. Whether the running system knows the flag shows when the
// constructor tries it.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vemo {

// Measures time with the performance counter and wakes once through a waitable timer. WakeAt turns
// its absolute time into a wait from Now; when that ends, the notifier emits Woken. The timer is
// made without the manual-reset flag, so the notifier's wait resets it and the handler has nothing
// to clear.
struct PreciseTimer::Native {
  HANDLE timer = nullptr;
  QWinEventNotifier* notifier = nullptr;
  LONGLONG frequency = 1;  // of the performance counter, per second
};

PreciseTimer::PreciseTimer(QObject* parent) : QObject(parent), native_(std::make_unique<Native>()) {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  native_->frequency = frequency.QuadPart;
  // Without the high resolution (before Windows 10 1803) a timer keeps the system tick.
  native_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (native_->timer == nullptr) native_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (native_->timer == nullptr) {
    throw std::runtime_error("无法创建按键计时器：请关闭一些程序后重新启动 vemo（error " +
                             std::to_string(::GetLastError()) + "）");
  }
  native_->notifier = new QWinEventNotifier(native_->timer, this);
  connect(native_->notifier, &QWinEventNotifier::activated, this, [this] { emit Woken(); });
}

PreciseTimer::~PreciseTimer() {
  // Stops the wait on the handle before the handle is closed.
  delete native_->notifier;
  ::CloseHandle(native_->timer);
}

KeyTime PreciseTimer::Now() const {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const LONGLONG f = native_->frequency;
  // Whole seconds are split off first: the counter times 1000000000 would overflow 64 bits after
  // about 15 minutes at 10 MHz. There, 25000007 ticks give 2 s and 500000700 ns.
  return std::chrono::seconds(counter.QuadPart / f) +
         std::chrono::nanoseconds((counter.QuadPart % f) * 1000000000 / f);
}

void PreciseTimer::WakeAt(KeyTime when) {
  // A waitable timer takes a relative time in 100 ns units, negative; 0 or less: at once.
  const auto wait = std::max<long long>((when - Now()).count() / 100, 0);
  LARGE_INTEGER due{};
  // A wait of 250 µs is 2500 units, passed as -2500. A zero or positive value would be read as an
  // absolute date, so a moment already past gets -1, 100 ns from now.
  due.QuadPart = wait > 0 ? -wait : -1;
  ::SetWaitableTimer(native_->timer, &due, 0, nullptr, nullptr, FALSE);
}

void PreciseTimer::CancelWake() { ::CancelWaitableTimer(native_->timer); }

}  // namespace vemo
