// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the blocking calls into a MIDI service on a thread of their own, one after another,
// and waits for them only up to a bound. A service that hangs (a stopped server answers no
// request) then costs the caller one bound, and nothing more until it answers again: the
// window keeps responding, keys are released and the program can end.
//
// Used from one thread (the one that owns the service); the calls run on the worker thread.
// A call must own everything it uses (capture by value, shared state by shared_ptr): it may
// still run long after the caller has given up on it, or after this object is gone.

#include <chrono>
#include <functional>
#include <memory>

namespace vemo {

class BoundedCaller {
 public:
  explicit BoundedCaller(std::chrono::milliseconds bound);
  // Joins the worker when it is idle. When a call still hangs, the worker is left to finish
  // on its own (detached) with what is queued, whenever the service answers.
  ~BoundedCaller();
  BoundedCaller(const BoundedCaller&) = delete;
  BoundedCaller& operator=(const BoundedCaller&) = delete;

  // Queues `call` after the others without waiting for it.
  void Post(std::function<void()> call);
  // Waits until every queued call has returned, at most the bound. When the bound passes the
  // service counts as hung (false) until the worker has caught up.
  bool WaitUntilDone();
  // Post and wait. False at once, without queuing, while the service counts as hung.
  bool Run(std::function<void()> call);
  // A call overran the bound and the worker has not caught up since.
  bool Hung() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::chrono::milliseconds bound_;
};

}  // namespace vemo
