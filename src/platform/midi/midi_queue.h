// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The queue between the MIDI thread (the one producer) and the Qt thread (the one consumer).
//
// Producer side (Push) never blocks and never allocates: a ring of kCapacity slots, and
// system-exclusive bytes copied into buffers allocated beforehand by Reset.
//
// A full queue drops presses but never what lets go of a key, read as the translator reads it:
// a lost release would leave a key down for ever. That is a note release (midi::IsRelease) and
// a controller's value below 64 (midi::IsControllerRelease: a pedal up). Those that find the
// ring full are kept aside in fixed tables, one for notes and one for controllers, so that a
// note and a controller of the same number never meet, each with one entry per channel and
// first data byte, all 256 of them as the translator tracks them (a later release of the same
// note, or a later low value of the same controller, replaces the earlier one). From then on
// nothing is put into the ring until the consumer has taken every kept release, so that
// nothing overtakes them. Presses that arrive meanwhile are dropped and counted.
//
// System-exclusive messages longer than the buffer size are cut to it (counted in
// TruncatedCount); one that finds every buffer in use is dropped (counted in DroppedCount).
// Timing clock (0xF8), active sensing (0xFE) and stray data bytes are filtered out.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/midi_message.h"
#include "platform/midi/midi_event.h"

namespace vemo {

class MidiEventQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  MidiEventQueue();
  MidiEventQueue(const MidiEventQueue&) = delete;
  MidiEventQueue& operator=(const MidiEventQueue&) = delete;

  // --- producer (the MIDI thread) ---
  // False when the message was filtered out (clock, active sensing, no status byte, empty).
  // True when the consumer has news: the message was queued or kept aside, or it was
  // dropped and counted.
  bool Push(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStamp) noexcept;

  // --- consumer (the Qt thread) ---
  // Empties the queue and allocates `count` system-exclusive buffers of `size` bytes.
  // Only while the producer is quiet.
  void Reset(std::size_t sysexBufferSize, std::size_t sysexBufferCount);
  // Empties the queue (kept releases too). Only while the producer is quiet.
  void Clear() noexcept;
  // The oldest event into `out`; false when nothing waits.
  bool Pop(TMyMidiEvent& out);
  // Events waiting (the ring and the kept releases). Never more than Pop can hand out.
  std::size_t Size() const noexcept;
  // Whether anything was dropped since the last call.
  bool TakeOverflow() noexcept;

  // Any thread.
  std::uint64_t DroppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }
  std::uint64_t TruncatedCount() const noexcept { return truncated_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::uint32_t timeStamp = 0;
    std::uint32_t sysexLength = 0;
    std::int32_t sysexBuffer = -1;  // index into the sysex buffers, -1 for a short message
    std::uint8_t status = 0;
    std::uint8_t firstData = 0;
    std::uint8_t secondData = 0;
  };
  // One entry per channel and first data byte, malformed notes above 0x7F included: the notes'
  // table, then the controllers'.
  static constexpr std::size_t kKeptPerChannel = 256;
  static constexpr std::size_t kKeptPerTable = 16 * kKeptPerChannel;
  static constexpr std::size_t kKeptSlots = 2 * kKeptPerTable;
  static constexpr std::size_t KeptIndex(std::uint8_t status, std::uint8_t firstData) noexcept {
    const std::size_t table = midi::KindOf(status) == midi::Kind::ControlChange ? kKeptPerTable : 0;
    return table + midi::ChannelOf(status) * kKeptPerChannel + firstData;
  }

  void KeepRelease(const midi::ShortMessage& release, std::uint32_t timeStamp) noexcept;
  void Drop() noexcept;
  bool PopKept(TMyMidiEvent& out) noexcept;

  std::array<Slot, kCapacity> ring_{};
  // Free-running counters: tail_ is written by the producer, head_ by the consumer.
  alignas(64) std::atomic<std::uint32_t> tail_{0};
  alignas(64) std::atomic<std::uint32_t> head_{0};

  // Kept releases: 0 = none, else kKeptFlag | status << 8 | velocity (a controller's value). Only the producer
  // writes non-zero values, only the consumer clears them.
  static constexpr std::uint32_t kKeptFlag = 0x80000000u;
  std::array<std::atomic<std::uint32_t>, kKeptSlots> kept_{};
  std::array<std::atomic<std::uint32_t>, kKeptSlots> keptTime_{};
  // Counted after an entry is stored and uncounted after it is taken, so it never exceeds what
  // the consumer can take. While it is above 0 the producer puts nothing into the ring.
  alignas(64) std::atomic<std::uint32_t> keptCount_{0};
  std::size_t keptCursor_ = 0;  // consumer: where the next search for a kept release starts

  // System-exclusive storage: count buffers of size bytes; inUse_ is set by the producer when
  // it fills a buffer and cleared by the consumer when it has copied it out.
  std::vector<std::uint8_t> sysexBytes_;
  std::unique_ptr<std::atomic<bool>[]> sysexInUse_;
  std::size_t sysexSize_ = 0;
  std::size_t sysexCount_ = 0;

  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> truncated_{0};
  std::atomic<bool> overflowed_{false};
};

}  // namespace vemo
