// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/midi_wakeup.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace vemo {

struct MidiWakeup::Native {
  int readFd = -1;
  int writeFd = -1;  // the same descriptor as readFd for an eventfd
  QSocketNotifier* notifier = nullptr;

  void Drain() const noexcept {
    std::uint64_t buffer[8];
#if defined(__linux__)
    // One read empties an eventfd's counter: a second would only say so, on every wake-up.
    [[maybe_unused]] const auto read = ::read(readFd, buffer, sizeof buffer);
#else
    while (::read(readFd, buffer, sizeof buffer) > 0) {
    }
#endif
  }
};

MidiWakeup::MidiWakeup(QObject* parent) : QObject(parent), native_(std::make_unique<Native>()) {
#if defined(__linux__)
  native_->readFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  native_->writeFd = native_->readFd;
#else
  int fds[2];
  if (::pipe(fds) == 0) {
    for (int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    native_->readFd = fds[0];
    native_->writeFd = fds[1];
  }
#endif
  if (native_->readFd < 0) {
    throw std::runtime_error("无法创建 MIDI 唤醒描述符：请关闭一些程序后重新启动 vemo（errno " + std::to_string(errno) + "）");
  }
  native_->notifier = new QSocketNotifier(native_->readFd, QSocketNotifier::Read, this);
  connect(native_->notifier, &QSocketNotifier::activated, this, [this] {
    // Drained before the emit: a Signal() that comes while the slots run must leave the descriptor
    // readable.
    native_->Drain();
    emit Woken();
  });
}

MidiWakeup::~MidiWakeup() {
  delete native_->notifier;
  // An eventfd has one number in both fields and must be closed only once.
  if (native_->writeFd != native_->readFd) ::close(native_->writeFd);
  ::close(native_->readFd);
}

void MidiWakeup::Signal() noexcept {
#if defined(__linux__)
  const std::uint64_t one = 1;
#else
  const char one = 1;
#endif
  // A full pipe or a saturated counter already means "wake up": nothing is lost by failing.
  [[maybe_unused]] const auto written = ::write(native_->writeFd, &one, sizeof one);
}

}  // namespace vemo
