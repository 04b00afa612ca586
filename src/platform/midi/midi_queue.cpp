// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/midi_queue.h"

#include <cstring>

namespace vemo {

// Passes MIDI messages from one producer thread to one consumer thread without locks. Push writes
// a slot and then publishes it by advancing tail_; Pop copies the slot out and then frees it by
// advancing head_. Once the ring is full, releases go to a side table through KeepRelease, and the
// ring stays shut until PopKept has emptied that table, which keeps older ring events ahead of
// kept releases. Reset must run before system-exclusive messages can be stored, since without
// buffers they are dropped.
MidiEventQueue::MidiEventQueue() = default;

bool MidiEventQueue::Push(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStamp) noexcept {
  if (size == 0) return false;
  const std::uint8_t status = bytes[0];
  if (!midi::IsStatusByte(status) || midi::IsClockOrSensing(status)) return false;
  const midi::ShortMessage message = midi::ShortMessage::Read(bytes, size);

  // Kept releases go first: nothing may enter the ring before the consumer has taken them.
  const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  // The counters run freely and wrap, so the unsigned difference still gives the fill level: tail
  // 5 and head 4294967290 mean 11 waiting events.
  if (keptCount_.load(std::memory_order_seq_cst) > 0 ||
      tail - head_.load(std::memory_order_acquire) >= kCapacity) {
    if (midi::IsRelease(message) || midi::IsControllerRelease(message)) {
      KeepRelease(message, timeStamp);
    } else {
      Drop();
    }
    return true;
  }

  Slot& slot = ring_[tail % kCapacity];
  slot.timeStamp = timeStamp;
  slot.status = status;
  if (status == midi::kSystemExclusive) {
    std::size_t buffer = 0;
    while (buffer < sysexCount_ && sysexInUse_[buffer].load(std::memory_order_acquire)) ++buffer;
    // Also taken when there are no buffers at all. tail_ has not moved, so the half-written slot
    // stays invisible and the next message reuses it.
    if (buffer == sysexCount_) {
      Drop();
      return true;
    }
    std::size_t length = size;
    // With 256-byte buffers, a 300-byte message is delivered as its first 256 bytes and counted
    // once as truncated.
    if (length > sysexSize_) {
      length = sysexSize_;
      truncated_.fetch_add(1, std::memory_order_relaxed);
    }
    if (length > 0) std::memcpy(sysexBytes_.data() + buffer * sysexSize_, bytes, length);
    // Relaxed is enough here: the later store to tail_ publishes the flag, the bytes and the slot
    // together.
    sysexInUse_[buffer].store(true, std::memory_order_relaxed);
    slot.sysexBuffer = static_cast<std::int32_t>(buffer);
    slot.sysexLength = static_cast<std::uint32_t>(length);
    slot.firstData = 0;
    slot.secondData = 0;
  } else {
    slot.sysexBuffer = -1;
    slot.sysexLength = 0;
    slot.firstData = message.firstData;
    slot.secondData = message.secondData;
  }
  // seq_cst: pairs with the consumer's Size() in the wake-up hand-shake (see TMidiInput).
  tail_.store(tail + 1, std::memory_order_seq_cst);
  return true;
}

void MidiEventQueue::KeepRelease(const midi::ShortMessage& release, std::uint32_t timeStamp) noexcept {
  const std::size_t index = KeptIndex(release.status, release.firstData);
  // Status 0x82, note 60, velocity 64 becomes 0x80008240 at index 2 * 256 + 60 = 572. The note
  // itself is not in the code, as the index carries it.
  const std::uint32_t code = kKeptFlag | static_cast<std::uint32_t>(release.status) << 8 | release.secondData;
  keptTime_[index].store(timeStamp, std::memory_order_relaxed);
  std::uint32_t current = kept_[index].load(std::memory_order_acquire);
  for (;;) {
    if (current == 0) {
      // Only the producer sets entries, so a free entry stays free until this store.
      kept_[index].store(code, std::memory_order_release);
      keptCount_.fetch_add(1, std::memory_order_seq_cst);
      break;
    }
    // The same note's (or controller's) earlier release, not yet taken: the later one replaces
    // it.
    if (kept_[index].compare_exchange_weak(current, code, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      break;
    }
  }
}

void MidiEventQueue::Drop() noexcept {
  dropped_.fetch_add(1, std::memory_order_relaxed);
  overflowed_.store(true, std::memory_order_seq_cst);
}

void MidiEventQueue::Reset(std::size_t sysexBufferSize, std::size_t sysexBufferCount) {
  // Must come before the sizes change, because Clear walks the old flags using the old
  // sysexCount_.
  Clear();
  sysexBytes_.assign(sysexBufferSize * sysexBufferCount, 0);
  sysexInUse_ = std::make_unique<std::atomic<bool>[]>(sysexBufferCount);
  sysexSize_ = sysexBufferSize;
  sysexCount_ = sysexBufferCount;
}

void MidiEventQueue::Clear() noexcept {
  // Moving head_ up to tail_ empties the ring without resetting the counters. The dropped and
  // truncated totals are kept as well.
  head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
  for (std::size_t i = 0; i < sysexCount_; ++i) sysexInUse_[i].store(false, std::memory_order_release);
  for (auto& entry : kept_) entry.store(0, std::memory_order_relaxed);
  keptCount_.store(0, std::memory_order_seq_cst);
  keptCursor_ = 0;
  overflowed_.store(false, std::memory_order_relaxed);
}

bool MidiEventQueue::Pop(TMyMidiEvent& out) {
  // Read the kept count before the ring: while it is above 0 the producer adds nothing to
  // the ring, so an empty ring then really means that the kept releases are the oldest.
  const std::uint32_t kept = keptCount_.load(std::memory_order_seq_cst);
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  if (head != tail_.load(std::memory_order_acquire)) {
    const Slot& slot = ring_[head % kCapacity];
    out.Status = slot.status;
    out.FirstData = slot.firstData;
    out.SecondData = slot.secondData;
    out.TimeStamp = slot.timeStamp;
    out.Sysex.clear();
    if (slot.sysexBuffer >= 0) {
      const auto buffer = static_cast<std::size_t>(slot.sysexBuffer);
      const std::uint8_t* bytes = sysexBytes_.data() + buffer * sysexSize_;
      out.Sysex.assign(bytes, bytes + slot.sysexLength);
      // Only after the bytes are copied, since the producer may refill the buffer as soon as it
      // sees the flag cleared.
      sysexInUse_[buffer].store(false, std::memory_order_release);
    }
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  return kept > 0 && PopKept(out);
}

// Searches the table once around from keptCursor_, so kept releases come out in table order, not
// by time stamp.
bool MidiEventQueue::PopKept(TMyMidiEvent& out) noexcept {
  for (std::size_t step = 0; step < kKeptSlots; ++step) {
    const std::size_t index = (keptCursor_ + step) % kKeptSlots;
    if (kept_[index].load(std::memory_order_relaxed) == 0) continue;
    const std::uint32_t code = kept_[index].exchange(0, std::memory_order_acq_rel);
    if (code == 0) continue;
    out.Status = static_cast<std::uint8_t>(code >> 8);
    // Both tables start at a multiple of 256, so the remainder is the first data byte in either:
    // 572 % 256 = 60.
    out.FirstData = static_cast<std::uint8_t>(index % kKeptPerChannel);
    out.SecondData = static_cast<std::uint8_t>(code & 0xFF);
    out.TimeStamp = keptTime_[index].load(std::memory_order_relaxed);
    out.Sysex.clear();
    keptCount_.fetch_sub(1, std::memory_order_seq_cst);
    keptCursor_ = (index + 1) % kKeptSlots;
    return true;
  }
  return false;
}

std::size_t MidiEventQueue::Size() const noexcept {
  // Pop lowers this count only after emptying an entry, and the ring part is added separately, so
  // the sum is a snapshot that Push can outdate at once.
  const std::uint32_t kept = keptCount_.load(std::memory_order_seq_cst);
  const std::uint32_t tail = tail_.load(std::memory_order_seq_cst);
  return static_cast<std::size_t>(tail - head_.load(std::memory_order_relaxed)) + kept;
}

bool MidiEventQueue::TakeOverflow() noexcept {
  // Reading and clearing in one step means a drop that happens at the same moment is reported now
  // or by the next call, never lost.
  return overflowed_.exchange(false, std::memory_order_seq_cst);
}

}  // namespace vemo
