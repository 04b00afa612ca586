// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live monitor in the status area: the last MIDI messages received and what each did, so
// that a user finds the key text of any pad, knob or pedal by touching it.
//
// A message is only remembered per event (a few bytes and the translator's result); the
// texts are made when the monitor is drawn again.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/key_translator.h"
#include "platform/midi/midi_event.h"

namespace vemo {

// Note names use sharps and scientific octaves: middle C, note 60, is "C4"; note 0 is "C-1",
// 127 is "G9", 0x43 is "G4".
QString NoteName(std::uint8_t note);

// What the monitor keeps of one message.
struct MonitoredMessage {
  static constexpr std::size_t kBytesKept = 8;
  std::array<std::uint8_t, kBytesKept> bytes{};  // the first bytes received
  std::size_t size = 0;                          // how many bytes the message had
  TranslateResult result;
  bool paused = false;  // a withheld press was held back by the pause, not by the focus

  // Takes the event's bytes (short message or system-exclusive) and the translation.
  static MonitoredMessage Of(const TMyMidiEvent& event, TranslateResult result);
};

// The last few messages, newest first. Adding one moves it in: no copy of its texts.
class MonitorHistory {
 public:
  static constexpr std::size_t kKept = 5;
  void Add(MonitoredMessage message);
  std::size_t Size() const { return size_; }
  // age 0 is the newest; age < Size().
  const MonitoredMessage& At(std::size_t age) const { return kept_[(next_ + kKept - 1 - age) % kKept]; }

 private:
  std::array<MonitoredMessage, kKept> kept_{};
  std::size_t next_ = 0;  // where the next one goes
  std::size_t size_ = 0;
};

// The bytes in upper-case hex, e.g. "90 43 64"; a long system-exclusive message is cut:
// "F0 43 10 4C 00 00 …（共 21 字节）".
QString MidiBytesText(const MonitoredMessage& message);

// What the message did, e.g. "按下 A", "无映射".
QString OutcomeText(const TranslateResult& result);

// The whole monitor text: bytes, key text and what it did, e.g. "90 43 64 键 G4：按下 A",
// "B0 40 7F 键 40：无映射". A note-on's or note-off's key is the name of the note the map was
// asked for, after the shift; the note played is named after the bytes where it differs (key
// pressure, whose key is hex, or a shift): "90 43 64（G4）键 G5：按下 B".
QString MonitorText(const MonitoredMessage& message);

}  // namespace vemo
