// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/bounded_caller.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vemo {

// Shared with the worker, which may outlive the caller.
struct BoundedCaller::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  bool running = false;  // the worker is inside a call
  bool hung = false;
  bool stopping = false;
  std::thread worker;

  bool Idle() const { return queue.empty() && !running; }

  static void Work(const std::shared_ptr<State>& self) {
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
      self->changed.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
      if (self->queue.empty()) return;  // stopping, and nothing is left to do
      std::function<void()> call = std::move(self->queue.front());
      self->queue.pop_front();
      self->running = true;
      lock.unlock();
      call();
      call = nullptr;  // what it owned goes before the caller hears it is done
      lock.lock();
      self->running = false;
      if (self->Idle()) self->hung = false;
      self->changed.notify_all();
    }
  }
};

BoundedCaller::BoundedCaller(std::chrono::milliseconds bound) : state_(std::make_shared<State>()), bound_(bound) {
  state_->worker = std::thread([state = state_] { State::Work(state); });
}

BoundedCaller::~BoundedCaller() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  if (state_->Idle()) {
    lock.unlock();
    state_->worker.join();
  } else {
    state_->worker.detach();  // it holds the state; it ends after the last queued call
  }
}

void BoundedCaller::Post(std::function<void()> call) {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queue.push_back(std::move(call));
  state_->changed.notify_all();
}

bool BoundedCaller::WaitUntilDone() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->changed.wait_for(lock, bound_, [&] { return state_->Idle(); })) return true;
  state_->hung = true;
  return false;
}

bool BoundedCaller::Run(std::function<void()> call) {
  if (Hung()) return false;
  Post(std::move(call));
  return WaitUntilDone();
}

bool BoundedCaller::Hung() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->hung;
}

}  // namespace vemo
