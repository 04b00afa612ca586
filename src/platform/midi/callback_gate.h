// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lets a backend's MIDI thread deliver only while a port is open, and lets Close() wait,
// without a lock on the MIDI thread, until a delivery in progress has ended. The MIDI thread
// brackets each delivery with TryEnter()/Leave(); Shut() returns once no delivery is running
// and none can start.

#include <atomic>
#include <thread>

namespace vemo {

class CallbackGate {
 public:
  // Any thread, before deliveries may start (publishes what was written before it).
  void Open() noexcept { open_.store(true, std::memory_order_seq_cst); }

  // The MIDI thread. When true, Leave() must follow.
  bool TryEnter() noexcept {
    busy_.store(true, std::memory_order_seq_cst);
    if (open_.load(std::memory_order_seq_cst)) return true;
    busy_.store(false, std::memory_order_release);
    return false;
  }
  void Leave() noexcept { busy_.store(false, std::memory_order_release); }

  // Not on the MIDI thread. Waits for the delivery in progress, which is short and never
  // blocks, so yielding is enough.
  void Shut() noexcept {
    open_.store(false, std::memory_order_seq_cst);
    while (busy_.load(std::memory_order_seq_cst)) std::this_thread::yield();
  }

 private:
  std::atomic<bool> open_{false};
  std::atomic<bool> busy_{false};
};

}  // namespace vemo
