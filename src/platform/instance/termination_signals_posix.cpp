// SPDX-License-Identifier: GPL-3.0-or-later
// The self-pipe: the handler only writes a byte (async-signal-safe); the Qt thread reads it.
#include "platform/instance/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace vemo {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> requested) : requested_(std::move(requested)) {}

TerminationSignals::~TerminationSignals() = default;

std::unique_ptr<TerminationSignals> TerminationSignals::Watch(std::function<void()> requested, Result* result) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    if (result != nullptr) *result = Result::Failure(std::string("无法接收结束信号：请重新启动 vemo（") + std::strerror(errno) + "）");
    return nullptr;
  }
  std::unique_ptr<TerminationSignals> watch(new TerminationSignals(std::move(requested)));
  watch->notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  TerminationSignals* const self = watch.get();
  QObject::connect(watch->notifier_.get(), &QSocketNotifier::activated, watch->notifier_.get(), [self] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
    self->requested_();
  });
  struct sigaction action{};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  if (result != nullptr) *result = Result();
  return watch;
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace vemo
