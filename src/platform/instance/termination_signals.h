// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signals that end a process politely (SIGTERM from a log-out that cannot be refused or
// from `kill`, SIGINT, SIGHUP, SIGQUIT), handed to the Qt thread, so that they can take the
// program's normal way out; and SIGXFSZ, ignored. Unix only: Windows ends a session through
// the toolkit's session manager instead.

#include <functional>
#include <memory>

#include "platform/result.h"

class QSocketNotifier;

namespace vemo {

class TerminationSignals {
 public:
  // Calls `requested` on the Qt thread once for each such signal, from now until the watch
  // is destroyed; the handlers stay installed process-wide and do nothing after. Needs the
  // QCoreApplication; Qt thread only. Null, with the reason in *result, when the signals
  // cannot reach the Qt thread.
  static std::unique_ptr<TerminationSignals> Watch(std::function<void()> requested, Result* result = nullptr);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  explicit TerminationSignals(std::function<void()> requested);

  std::function<void()> requested_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// A file size limit (ulimit -f) would end the process at a write that passes it: the write
// fails instead, and the caller can say so. Call before any thread starts.
void IgnoreFileSizeLimitSignal();

}  // namespace vemo
