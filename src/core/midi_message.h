// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What vemo knows about MIDI bytes, in one place: the kinds of message, how long a short
// message is, which messages release a key, and the bytes that are never input. The queue
// on the MIDI thread, the translator and the monitor all read messages through these, so
// that they agree on every message, also a malformed one.
//
// A short message whose data bytes are missing (a 2-byte "90 44", a lone "80") reads them
// as 0: "90 44" is a note-on with velocity 0, that is a release of note 0x44.

#include <cstddef>
#include <cstdint>

namespace vemo::midi {

// The kind of a message: the high half of a channel message's status byte; System for F0-FF.
enum class Kind : std::uint8_t {
  NoteOff = 0x80,
  NoteOn = 0x90,
  KeyPressure = 0xA0,
  ControlChange = 0xB0,
  ProgramChange = 0xC0,
  ChannelPressure = 0xD0,
  PitchBend = 0xE0,
  System = 0xF0,
};

constexpr std::uint8_t kSystemExclusive = 0xF0;
constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint8_t kTimingClock = 0xF8;
constexpr std::uint8_t kActiveSensing = 0xFE;

constexpr bool IsStatusByte(std::uint8_t byte) { return byte >= 0x80; }
constexpr Kind KindOf(std::uint8_t status) { return static_cast<Kind>(status & 0xF0); }
constexpr unsigned ChannelOf(std::uint8_t status) { return status & 0x0Fu; }
// The status byte of a channel message of this kind on channel 0-15.
constexpr std::uint8_t StatusOf(Kind kind, unsigned channel) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(kind) | (channel & 0x0Fu));
}
// Timing clock, start, stop, active sensing, reset (F8-FF): one byte each, and allowed
// anywhere, even inside another message.
constexpr bool IsRealTime(std::uint8_t status) { return status >= kTimingClock; }
// Sent many times a second by devices and players on their own: never meant as input.
constexpr bool IsClockOrSensing(std::uint8_t status) { return status == kTimingClock || status == kActiveSensing; }

// Note-off, note-on and key pressure: the first data byte is a note.
constexpr bool CarriesNote(std::uint8_t status) {
  const Kind kind = KindOf(status);
  return kind == Kind::NoteOff || kind == Kind::NoteOn || kind == Kind::KeyPressure;
}

// How many bytes a short message with this status byte has (1-3); 0 for system-exclusive,
// whose length is its own.
constexpr std::size_t ShortMessageLength(std::uint8_t status) {
  switch (KindOf(status)) {
    case Kind::ProgramChange:
    case Kind::ChannelPressure:
      return 2;
    case Kind::System:
      break;
    default:
      return 3;
  }
  switch (status) {
    case kSystemExclusive:
      return 0;
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    default:
      return 1;
  }
}

// A short message as vemo reads it: missing data bytes are 0, bytes past the third are not
// looked at.
struct ShortMessage {
  std::uint8_t status = 0;
  std::uint8_t firstData = 0;
  std::uint8_t secondData = 0;

  static constexpr ShortMessage Read(const std::uint8_t* bytes, std::size_t size) {
    return {size > 0 ? bytes[0] : std::uint8_t{0}, size > 1 ? bytes[1] : std::uint8_t{0},
            size > 2 ? bytes[2] : std::uint8_t{0}};
  }
};

// A release: note-off on any channel, or note-on with velocity 0.
constexpr bool IsRelease(std::uint8_t status, std::uint8_t velocity) {
  const Kind kind = KindOf(status);
  return kind == Kind::NoteOff || (kind == Kind::NoteOn && velocity == 0);
}
constexpr bool IsRelease(const ShortMessage& message) { return IsRelease(message.status, message.secondData); }

// A controller that holds a key (a cc line) holds it from kControllerHolds up and lets it go
// below.
constexpr std::uint8_t kControllerHolds = 64;
// A control change that lets go of whatever key its controller holds.
constexpr bool IsControllerRelease(std::uint8_t status, std::uint8_t value) {
  return KindOf(status) == Kind::ControlChange && value < kControllerHolds;
}
constexpr bool IsControllerRelease(const ShortMessage& message) {
  return IsControllerRelease(message.status, message.secondData);
}

// Calls onMessage(const std::uint8_t* bytes, std::size_t size) for every message in a buffer
// that may hold several (one JACK event into which a sender packed more than one). A message
// starts at a status byte and takes as many bytes as its kind has, whatever their values, so
// that a malformed note above 0x7F stays the note it was; the last one may be cut short by
// the end of the buffer and is still handed on (see the rule for missing data bytes above),
// so that no release is lost. System-exclusive runs up to and including F7, or to the end.
// Data bytes where a status byte should be are skipped. Never allocates.
template <class OnMessage>
void ForEachMessage(const std::uint8_t* bytes, std::size_t size, OnMessage&& onMessage) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t status = bytes[i];
    if (!IsStatusByte(status)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (status == kSystemExclusive) {
      while (end < size && bytes[end] != kEndOfExclusive) ++end;
      if (end < size) ++end;
    } else {
      end = i + ShortMessageLength(status);
      if (end > size) end = size;
    }
    onMessage(bytes + i, end - i);
    i = end;
  }
}

}  // namespace vemo::midi
