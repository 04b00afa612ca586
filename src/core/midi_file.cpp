// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/midi_file.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/midi_message.h"

namespace vemo {

namespace {

using Kind = MidiFileError::Kind;

constexpr std::size_t kMaxNameBytes = 64;
// Holds until the first tempo event of the file, so a file without one plays at 120 bpm.
constexpr std::uint32_t kDefaultTempo = 500'000;  // microseconds per quarter note: 120 bpm

// An event before its time is known: the tempo map may sit in another track, so ticks become time
// only once every track is read.
struct TickEvent {
  std::uint64_t tick = 0;
  MidiFileEvent event;
};

struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t microsPerQuarter = kDefaultTempo;
};

// Reads one track chunk's bytes [pos, end).
class TrackReader {
 public:
  // The end passed in must not exceed bytes.size(); the checks below compare only with end_, and
  // pos_ never passes it.
  TrackReader(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end)
      : bytes_(bytes), pos_(pos), end_(end) {}

  // Appends to events and tempi shared by all tracks, while the tick starts at 0 again for each
  // track. lastTick and count run on over the tracks, so the song's length and the event limit
  // apply to the whole file.
  std::optional<MidiFileError> Read(std::uint16_t index, MidiFileTrack& track, std::vector<TickEvent>& events,
                                    std::vector<TempoChange>& tempi, std::uint64_t& lastTick, std::size_t& count) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (pos_ < end_) {
      std::uint32_t delta = 0;
      if (auto error = VarLength(delta)) return error;
      // 64 bits cannot overflow here: a delta is below 2^28 and a file has at most 2^24 bytes.
      tick += delta;
      // Taken before the event's kind is known, so meta events, the end of track among them, also
      // stretch the song.
      lastTick = std::max(lastTick, tick);
      if (pos_ >= end_) return MidiFileError{Kind::Truncated, pos_};
      const std::size_t at = pos_;
      std::uint8_t status = bytes_[pos_];
      if (midi::IsStatusByte(status)) {
        // Only a real status byte is consumed. Under running status the byte at pos_ is already
        // the first data byte and must stay.
        ++pos_;
      } else if (running != 0) {
        status = running;  // running status: the data bytes follow at once
      } else {
        return MidiFileError{Kind::BadEvent, at};
      }
      if (status == 0xFF) {
        if (pos_ >= end_) return MidiFileError{Kind::Truncated, pos_};
        const std::uint8_t type = bytes_[pos_++];
        std::uint32_t length = 0;
        if (auto error = VarLength(length)) return error;
        // Compared with the bytes left rather than by adding to pos_, so no sum can wrap around.
        // It must come before data is read or pos_ moves.
        if (length > end_ - pos_) return MidiFileError{Kind::Truncated, pos_};
        const std::uint8_t* data = bytes_.data() + pos_;
        pos_ += length;
        if (type == 0x2F) break;  // end of track: whatever follows in the chunk is not played
        if (type == 0x51 && length >= 3) {
          // Three bytes, highest first: 07 A1 20 gives 500,000 microseconds per quarter note. A
          // longer event's further bytes are passed over, as pos_ has already moved by the full
          // length.
          const std::uint32_t tempo = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
          // Tempo changes count towards the same limit as notes and controllers, which bounds both
          // vectors together.
          if (++count > kMaxMidiFileEvents) return MidiFileError{Kind::TooManyEvents, at};
          // A tempo of 0 would give every tick after it no duration, so it becomes the smallest
          // one, 1 microsecond.
          tempi.push_back({tick, tempo == 0 ? 1u : tempo});
        } else if (type == 0x03 && track.name.empty()) {
          track.name.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(length, kMaxNameBytes));
        } else if (type == 0x04 && track.instrument.empty()) {
          track.instrument.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(length, kMaxNameBytes));
        }
        continue;
      }
      if (status == midi::kSystemExclusive || status == midi::kEndOfExclusive) {
        std::uint32_t length = 0;
        if (auto error = VarLength(length)) return error;
        if (length > end_ - pos_) return MidiFileError{Kind::Truncated, pos_};
        pos_ += length;
        continue;
      }
      // F0, F7 and FF were handled above; the other system messages have no place in a track.
      if (status >= 0xF0) return MidiFileError{Kind::BadEvent, at};
      // Set by channel messages only, so it is never a system status.
      running = status;
      const std::size_t dataBytes = midi::ShortMessageLength(status) - 1;
      // A channel message has at least one data byte, so passing this check also makes the read of
      // data1 below valid.
      if (dataBytes > end_ - pos_) return MidiFileError{Kind::Truncated, pos_};
      const std::uint8_t data1 = bytes_[pos_];
      const std::uint8_t data2 = dataBytes > 1 ? bytes_[pos_ + 1] : std::uint8_t{0};
      if (midi::IsStatusByte(data1) || midi::IsStatusByte(data2)) return MidiFileError{Kind::BadEvent, pos_};
      pos_ += dataBytes;
      const unsigned channel = midi::ChannelOf(status);
      switch (midi::KindOf(status)) {
        case midi::Kind::ProgramChange:
          if (track.program < 0) track.program = data1;
          break;
        case midi::Kind::NoteOn:
          // A note-on with velocity 0 is a release and is not counted, but it falls through and is
          // kept as an event.
          if (data2 != 0) ++track.notes;
          [[fallthrough]];
        case midi::Kind::NoteOff:
          // One bit per channel: channel 9 sets 0x0200. Controllers join below this line, so a
          // track with controllers alone marks no channel.
          track.channels |= static_cast<std::uint16_t>(1u << channel);
          [[fallthrough]];
        case midi::Kind::ControlChange:
          if (++count > kMaxMidiFileEvents) return MidiFileError{Kind::TooManyEvents, at};
          // The time stays empty here; ReadMidiFile fills it in after sorting. Program changes,
          // pressure and pitch bend are not kept as events.
          events.push_back({tick, MidiFileEvent{{}, index, status, data1, data2}});
          break;
        default:
          break;
      }
    }
    return std::nullopt;
  }

 private:
  // A variable-length quantity: at most four bytes of seven bits each.
  std::optional<MidiFileError> VarLength(std::uint32_t& value) {
    value = 0;
    // The high bit says that another byte follows: 81 48 gives 1 * 128 + 72 = 200. Four bytes
    // reach at most 0x0FFFFFFF, so the value fits; a fourth byte that still has the high bit is an
    // error.
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= end_) return MidiFileError{Kind::Truncated, pos_};
      const std::uint8_t byte = bytes_[pos_++];
      value = (value << 7) | (byte & 0x7Fu);
      if ((byte & 0x80u) == 0) return std::nullopt;
    }
    return MidiFileError{Kind::BadEvent, pos_ - 1};
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  std::size_t end_;
};

std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Turns ticks into nanoseconds along the tempo map, walked forwards.
class TickClock {
 public:
  TickClock(std::uint16_t division, std::vector<TempoChange> tempi) : tempi_(std::move(tempi)) {
    if (division & 0x8000u) {
      // SMPTE: frames per second (29 is 29.97) times ticks per frame; no tempo applies.
      const int frames = -static_cast<std::int8_t>(division >> 8);
      const double fps = frames == 29 ? 29.97 : frames;
      smpteNsPerTick_ = 1e9 / (fps * std::max(1, division & 0xFF));
    } else {
      ticksPerQuarter_ = division;
    }
    // The changes come track by track, so they need sorting before the walk. Stable, so of several
    // at one tick the last one read takes effect.
    std::stable_sort(tempi_.begin(), tempi_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  }

  // Ticks must come in order.
  double NanosAt(std::uint64_t tick) {
    if (smpteNsPerTick_ > 0) return static_cast<double>(tick) * smpteNsPerTick_;
    while (next_ < tempi_.size() && tempi_[next_].tick <= tick) {
      // Closes the segment at the old tempo, so it must run before tempo_ and segmentTick_ are
      // replaced.
      segmentNs_ += NsPerTick() * static_cast<double>(tempi_[next_].tick - segmentTick_);
      segmentTick_ = tempi_[next_].tick;
      tempo_ = tempi_[next_].microsPerQuarter;
      ++next_;
    }
    return segmentNs_ + NsPerTick() * static_cast<double>(tick - segmentTick_);
  }

 private:
  double NsPerTick() const { return tempo_ * 1000.0 / ticksPerQuarter_; }

  std::vector<TempoChange> tempi_;
  // Above 0 only for an SMPTE division; 0 means that the tempo map applies.
  double smpteNsPerTick_ = 0;
  unsigned ticksPerQuarter_ = 1;
  std::size_t next_ = 0;
  std::uint64_t segmentTick_ = 0;
  double segmentNs_ = 0;
  std::uint32_t tempo_ = kDefaultTempo;
};

}  // namespace

// Checks the header, reads the tracks into tick-based lists, then sorts these and turns ticks into
// time. The first error ends the reading, and no partial file is returned.
std::variant<MidiFile, MidiFileError> ReadMidiFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxMidiFileBytes) return MidiFileError{Kind::TooLarge, kMaxMidiFileBytes};
  // 14 bytes are the chunk name, its length and the three header fields, so the fixed offsets
  // below are within the file.
  if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return MidiFileError{Kind::NotMidi, 0};
  const std::uint32_t headerLength = Big32(bytes.data() + 4);
  if (headerLength < 6 || headerLength > bytes.size() - 8) return MidiFileError{Kind::BadHeader, 4};
  MidiFile file;
  file.format = Big16(bytes.data() + 8);
  const std::uint16_t declaredTracks = Big16(bytes.data() + 10);
  const std::uint16_t division = Big16(bytes.data() + 12);
  if (file.format == 2) return MidiFileError{Kind::Format2, 8};
  if (file.format > 2) return MidiFileError{Kind::BadHeader, 8};
  if (declaredTracks == 0) return MidiFileError{Kind::BadHeader, 10};
  // Refuses zero ticks per quarter note and, with the top bit set, zero ticks per frame. TickClock
  // divides by these.
  if ((division & 0x7FFFu) == 0 || ((division & 0x8000u) && (division & 0xFFu) == 0))
    return MidiFileError{Kind::BadHeader, 12};

  std::vector<TickEvent> events;
  std::vector<TempoChange> tempi;
  std::uint64_t lastTick = 0;
  std::size_t count = 0;
  // Uses the stated header length, so a header longer than six bytes is skipped whole.
  std::size_t pos = 8 + headerLength;
  // Chunks after the declared number of tracks are not read. Fewer tracks than declared are
  // accepted, as long as there is one.
  while (file.tracks.size() < declaredTracks && pos < bytes.size()) {
    if (bytes.size() - pos < 8) return MidiFileError{Kind::Truncated, pos};
    const std::uint32_t length = Big32(bytes.data() + pos + 4);
    const std::size_t start = pos + 8;
    if (length > bytes.size() - start) return MidiFileError{Kind::Truncated, pos + 4};
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 4, "MTrk")) {
      const auto index = static_cast<std::uint16_t>(file.tracks.size());
      // The reference stays valid during Read, since the vector grows again only for the next
      // track.
      MidiFileTrack& track = file.tracks.emplace_back();
      TrackReader reader(bytes, start, start + length);
      if (auto error = reader.Read(index, track, events, tempi, lastTick, count)) return *error;
    }
    // Goes by the chunk's length, not by where the reader stopped, which may be earlier at an
    // end-of-track event.
    pos = start + length;  // chunks of other kinds are skipped, as the format asks
  }
  if (file.tracks.empty()) return MidiFileError{Kind::Truncated, pos};

  // Tracks were read one after the other: a stable sort by tick keeps track, then file order.
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
  TickClock clock(division, std::move(tempi));
  const double maxNs = static_cast<double>(kMaxMidiFileLength.count());
  file.events.reserve(events.size());
  for (const TickEvent& tickEvent : events) {
    const double ns = clock.NanosAt(tickEvent.tick);
    // Must come before llround: a slow tempo over many ticks can give a number too large for 64
    // bits.
    if (!(ns <= maxNs)) return MidiFileError{Kind::TooLong, 0};
    MidiFileEvent event = tickEvent.event;
    event.time = KeyTime(std::llround(ns));
    file.events.push_back(event);
    if (midi::KindOf(event.status) == midi::Kind::NoteOn && event.data2 != 0) ++file.notesOnChannel[midi::ChannelOf(event.status)];
  }
  // lastTick is no earlier than any event's tick, so the clock still moves forwards.
  const double lengthNs = clock.NanosAt(lastTick);
  if (!(lengthNs <= maxNs)) return MidiFileError{Kind::TooLong, 0};
  file.length = KeyTime(std::llround(lengthNs));
  return file;
}

}  // namespace vemo
