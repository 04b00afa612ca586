// SPDX-License-Identifier: GPL-3.0-or-later
// The self-pipe, as for the termination signals: the handler only writes a byte.
#include "platform/instance/stop_signal.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

namespace vemo {

namespace {

// The texts a user sees, in one place.
constexpr char kCannotWatch[] = "无法接收暂停信号：在终端按 Ctrl+Z 时按住的键不会松开，暂停前请先松开所有琴键（";

int stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
  errno = saved;
}

void Catch() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

StopSignal::StopSignal(std::function<void()> releaseKeys) : releaseKeys_(std::move(releaseKeys)) {}

StopSignal::~StopSignal() {
  std::signal(SIGTSTP, SIG_DFL);
  notifier_.reset();
  close(stopPipe[0]);
  close(stopPipe[1]);
  stopPipe[0] = stopPipe[1] = -1;
}

std::unique_ptr<StopSignal> StopSignal::Watch(std::function<void()> releaseKeys, Result* result) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, stopPipe) != 0) {
    if (result != nullptr) *result = Result::Failure(kCannotWatch + std::string(std::strerror(errno)) + "）");
    return nullptr;
  }
  std::unique_ptr<StopSignal> watch(new StopSignal(std::move(releaseKeys)));
  watch->notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
  StopSignal* const self = watch.get();
  QObject::connect(watch->notifier_.get(), &QSocketNotifier::activated, watch->notifier_.get(),
                   [self] { self->Stop(); });
  Catch();
  if (result != nullptr) *result = Result();
  return watch;
}

void StopSignal::Stop() {
  char bytes[16];
  while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
  }
  // Every key up first; on this thread nothing presses another before the process stops.
  releaseKeys_();
  // Then the signal's own default: the process stops here (not in a process group that no
  // shell controls, where the kernel drops it, as it would have) and goes on after SIGCONT.
  std::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  Catch();
}

}  // namespace vemo
