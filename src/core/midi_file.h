// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Standard MIDI File read into what the player needs: the note-on, note-off and controller
// messages of every track on one time line (the tempo map applied), and what each track is
// (name, instrument, notes, channels). Formats 0 and 1; format 2 (independent songs in one
// file) is refused. Running status is read; meta and system-exclusive events are skipped
// (tempo, track name, instrument name read first). Bytes are never trusted: every length is
// checked against the file, and the limits below keep a hostile file from costing more than
// a few tens of megabytes and a fraction of a second.
//
// Threading: plain data; ReadMidiFile is a pure function.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/key_clock.h"

namespace vemo {

// The largest file read (real songs are well under 1 MiB).
inline constexpr std::size_t kMaxMidiFileBytes = 16u << 20;
// The most note and controller messages kept, over all tracks.
inline constexpr std::size_t kMaxMidiFileEvents = 2'000'000;
// The longest song (its last event's time).
inline constexpr KeyTime kMaxMidiFileLength = std::chrono::hours(24);

struct MidiFileEvent {
  KeyTime time{};             // from the start of the song, at 100 % speed
  std::uint16_t track = 0;    // index into MidiFile::tracks
  std::uint8_t status = 0;    // 8n, 9n or Bn
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

struct MidiFileTrack {
  std::string name;        // the first track name meta event, bytes as written (often not UTF-8)
  std::string instrument;  // the first instrument name meta event
  int program = -1;        // the first program change, 0-127; -1 when none
  std::size_t notes = 0;   // note-ons with a velocity
  std::uint16_t channels = 0;  // bit n: the track plays on channel n (0-15)
};

struct MidiFile {
  int format = 0;  // 0 or 1
  std::vector<MidiFileTrack> tracks;
  std::vector<MidiFileEvent> events;  // in time order; at one time, in the order of the tracks then the file
  KeyTime length{};                   // the last event's time, meta events included
  std::size_t notesOnChannel[16] = {};
};

struct MidiFileError {
  enum class Kind : std::uint8_t {
    NotMidi,        // no "MThd" header at the start
    TooLarge,       // more than kMaxMidiFileBytes
    Format2,        // independent songs: not played
    BadHeader,      // a format above 2, no tracks, or a division of 0
    Truncated,      // a chunk or an event runs past the end of the file
    BadEvent,       // a data byte with no status before it, or a status byte no file may hold
    TooManyEvents,  // more than kMaxMidiFileEvents
    TooLong,        // longer than kMaxMidiFileLength
  };
  Kind kind = Kind::NotMidi;
  std::size_t offset = 0;  // the byte where it was found
};

std::variant<MidiFile, MidiFileError> ReadMidiFile(std::span<const std::uint8_t> bytes);

}  // namespace vemo
