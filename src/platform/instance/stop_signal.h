// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTSTP (Ctrl+Z in a terminal, `kill -TSTP`): the keys vemo holds would stay down while it is
// stopped, and the user's typing would come out with vemo's Shift. The signal is handed to the
// Qt thread, which lets go of every key and only then stops the process, as the signal's
// default would have. SIGSTOP cannot be caught: keys held then stay down until vemo goes on.
// Unix only.

#include <functional>
#include <memory>

#include "platform/result.h"

class QSocketNotifier;

namespace vemo {

class StopSignal {
 public:
  // From now until the watch is destroyed, each SIGTSTP calls `releaseKeys` on the Qt thread
  // and then stops the process; it goes on (SIGCONT) where it stopped. Needs the
  // QCoreApplication; Qt thread only; one watch at a time. Null, with the reason in *result,
  // when the signal cannot reach the Qt thread (SIGTSTP then stops vemo at once, as before).
  static std::unique_ptr<StopSignal> Watch(std::function<void()> releaseKeys, Result* result = nullptr);
  ~StopSignal();  // SIGTSTP stops at once again
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

 private:
  explicit StopSignal(std::function<void()> releaseKeys);
  void Stop();

  std::function<void()> releaseKeys_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vemo
