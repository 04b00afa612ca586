// SPDX-License-Identifier: GPL-3.0-or-later
// Standard MIDI files written by the test, read back: formats 0 and 1, tempo changes in any
// track, running status, meta and system-exclusive events skipped, and broken or hostile
// files refused with the reason.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "core/midi_file.h"
#include "support/smf_writer.h"

namespace vemo {
namespace {

using std::chrono::milliseconds;
using test::Bytes;
using test::SmfTrack;
using test::WriteSmf;

// Unwraps the reader's variant. A refusal is recorded as a non-fatal failure and an empty MidiFile
// comes back, so the calling test keeps running; that is why callers assert tracks.size() before
// indexing into tracks.
MidiFile Read(const Bytes& bytes) {
  auto result = ReadMidiFile(bytes);
  if (auto* error = std::get_if<MidiFileError>(&result)) {
    ADD_FAILURE() << "refused: kind " << static_cast<int>(error->kind) << " at " << error->offset;
    return {};
  }
  return std::get<MidiFile>(std::move(result));
}

// "ms status note velocity" per event.
std::vector<std::string> Lines(const MidiFile& file) {
  std::vector<std::string> lines;
  char line[64];
  for (const MidiFileEvent& e : file.events) {
    // The cast to milliseconds truncates, so the tests pick ticks that land on whole milliseconds.
    // Data bytes print in hex: note 60 with velocity 90 reads "3C 5A".
    std::snprintf(line, sizeof line, "%lld %02X %02X %02X t%u",
                  static_cast<long long>(std::chrono::duration_cast<milliseconds>(e.time).count()), e.status, e.data1,
                  e.data2, e.track);
    lines.emplace_back(line);
  }
  return lines;
}

// With no tempo event the standard's 500 ms a quarter applies, so at 480 ticks a quarter the
// 480-tick delta puts the release at 500 ms and 240 more put the next event at 750. The first of
// those deltas belongs to the skipped system exclusive: a skipped event must still advance the
// clock.
TEST(MidiFile, FormatZeroWithRunningStatusMetaAndSysexSkipped) {
  SmfTrack track;
  track.Name("Lyre")
      .Event(0, {0xC0, 0x2E})
      .Event(0, {0x90, 0x3C, 0x64})
      .Event(0, {0x40, 0x64})                    // running status: another note-on
      .Event(480, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})  // system exclusive, skipped
      .Event(0, {0x3C, 0x00})                    // running status kept over it: a release
      .Event(0, {0xFF, 0x01, 0x02, 'h', 'i'})    // a text meta event
      .Event(240, {0x80, 0x40, 0x00})
      .Event(0, {0xB0, 0x40, 0x7F})
      .End(240);
  const MidiFile file = Read(WriteSmf(0, 480, {track}));
  EXPECT_EQ(file.format, 0);
  ASSERT_EQ(file.tracks.size(), 1u);
  EXPECT_EQ(file.tracks[0].name, "Lyre");
  // The program change shows up here and not among the events listed below.
  EXPECT_EQ(file.tracks[0].program, 0x2E);
  // Three events carry status 90, but the one with velocity 0 is a release and isn't counted.
  EXPECT_EQ(file.tracks[0].notes, 2u);
  // A bit mask, not a count: bit 0 stands for the first channel.
  EXPECT_EQ(file.tracks[0].channels, 1u);
  EXPECT_EQ(Lines(file), (std::vector<std::string>{"0 90 3C 64 t0", "0 90 40 64 t0", "500 90 3C 00 t0",
                                                   "750 80 40 00 t0", "750 B0 40 7F t0"}));
  EXPECT_EQ(file.length, milliseconds(1000));  // the end of track, 240 ticks after the last note
}

TEST(MidiFile, FormatOneMergesTracksAndAppliesEveryTempoChange) {
  // The tempo track doubles the tempo after one quarter and halves it again after two more.
  SmfTrack tempo;
  // The first arguments are deltas, so the changes fall on ticks 0, 96 and 288.
  tempo.Tempo(0, 500'000).Tempo(96, 250'000).Tempo(192, 1'000'000).End();
  SmfTrack melody;
  melody.Name("Melody").Event(0, {0x91, 60, 90}).Event(96, {0x81, 60, 0}).Event(96, {0x91, 62, 90})
      .Event(96, {0x81, 62, 0}).Event(96, {0x91, 64, 90}).Event(96, {0x81, 64, 0}).End();
  SmfTrack bass;
  bass.Event(96, {0x92, 36, 90}).Event(288, {0x82, 36, 0}).End();
  const MidiFile file = Read(WriteSmf(1, 96, {tempo, melody, bass}));
  EXPECT_EQ(file.format, 1);
  ASSERT_EQ(file.tracks.size(), 3u);
  EXPECT_EQ(file.tracks[1].name, "Melody");
  EXPECT_EQ(file.tracks[1].notes, 3u);
  EXPECT_EQ(file.tracks[2].channels, 1u << 2);
  EXPECT_EQ(file.notesOnChannel[1], 3u);
  // Ticks 0-96 at 500 ms a quarter, 96-288 at 250, then 1000 (tick 384 is at 2 s).
  EXPECT_EQ(Lines(file), (std::vector<std::string>{"0 91 3C 5A t1", "500 81 3C 00 t1", "500 92 24 5A t2",
                                                   "750 91 3E 5A t1", "1000 81 3E 00 t1", "2000 91 40 5A t1",
                                                   "2000 82 24 00 t2", "3000 81 40 00 t1"}));
  EXPECT_EQ(file.length, milliseconds(3000));
}

TEST(MidiFile, OverlappingNotesStayInFileOrder) {
  SmfTrack track;
  // The same note is struck twice before its first release; all four events must survive, neither
  // merged nor paired up.
  track.Event(0, {0x90, 60, 90}).Event(10, {0x90, 60, 80}).Event(10, {0x80, 60, 0}).Event(10, {0x80, 60, 0}).End();
  const MidiFile file = Read(WriteSmf(0, 1000, {track}));  // 1000 ticks a quarter: 0.5 ms a tick
  EXPECT_EQ(Lines(file), (std::vector<std::string>{"0 90 3C 5A t0", "5 90 3C 50 t0", "10 80 3C 00 t0", "15 80 3C 00 t0"}));
}

TEST(MidiFile, SmpteDivisionIgnoresTempo) {
  SmfTrack track;
  track.Tempo(0, 1'000'000).Event(0, {0x90, 60, 90}).Event(100, {0x80, 60, 0}).End();
  // The high byte is -25 in two's complement, giving 0xE728; the set top bit marks a frame-based
  // division. 25 x 40 is 1000 ticks a second, so tick 100 is 100 ms whatever the tempo event says.
  const std::uint16_t division = static_cast<std::uint16_t>((0x100 - 25) << 8 | 40);  // 25 fps, 40 ticks a frame
  EXPECT_EQ(Lines(Read(WriteSmf(0, division, {track}))), (std::vector<std::string>{"0 90 3C 5A t0", "100 80 3C 00 t0"}));
}

TEST(MidiFile, BrokenAndHostileFilesAreRefusedWithTheirReason) {
  using Kind = MidiFileError::Kind;
  SmfTrack good;
  good.Event(0, {0x90, 60, 90}).Event(10, {0x80, 60, 0}).End();
  const Bytes valid = WriteSmf(0, 96, {good});
  const Bytes cut(valid.begin(), valid.end() - 3);
  Bytes longChunk = valid;
  // The header takes bytes 0-13 and the chunk's name 14-17, so 21 is the lowest byte of its
  // big-endian length, which now claims 127 bytes.
  longChunk[21] = 0x7F;  // the track chunk's length runs far past the end
  SmfTrack noStatus;
  noStatus.Event(0, {0x3C, 0x40});
  SmfTrack badStatus;
  badStatus.Event(0, {0xF4});
  SmfTrack longVar;
  // A variable-length number has at most four bytes; here the fourth still has its continuation
  // bit set.
  longVar.Raw({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 90});
  SmfTrack cutNote;
  // No End() follows, so the chunk stops where the velocity should be.
  cutNote.Event(0, {0x90, 60});
  SmfTrack dataAsStatus;
  dataAsStatus.Event(0, {0x90, 0x90, 0x40});
  SmfTrack metaPastEnd;
  metaPastEnd.Event(0, {0xFF, 0x03, 0x7F, 'x'});
  SmfTrack veryLong;  // a day and more: 0x0FFFFFFF ticks at the slowest tempo, a few times
  // At division 1 a tick lasts about 16.8 s, so a single one of these deltas is already some 142
  // years. Eight of them would overflow a signed 64-bit count of nanoseconds.
  veryLong.Tempo(0, 0xFFFFFF);
  for (int i = 0; i < 8; ++i) veryLong.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 90});
  Bytes format2 = WriteSmf(2, 96, {good});
  Bytes format3 = WriteSmf(3, 96, {good});
  Bytes noDivision = WriteSmf(0, 0, {good});
  Bytes noTracks = WriteSmf(0, 96, {});
  Bytes oversized = WriteSmf(0, 96, {good});
  // One byte over the limit, with an otherwise valid file in front, so size alone is the reason to
  // refuse.
  oversized.resize(kMaxMidiFileBytes + 1, 0);

  const struct {
    const char* what;
    Bytes bytes;
    Kind kind;
  } cases[] = {
      {"empty", {}, Kind::NotMidi},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, Kind::NotMidi},
      {"format 2", format2, Kind::Format2},
      {"format 3", format3, Kind::BadHeader},
      {"division 0", noDivision, Kind::BadHeader},
      {"no tracks", noTracks, Kind::BadHeader},
      {"cut short", cut, Kind::Truncated},
      {"chunk past the end", longChunk, Kind::Truncated},
      {"data byte first", WriteSmf(0, 96, {noStatus}), Kind::BadEvent},
      {"status F4", WriteSmf(0, 96, {badStatus}), Kind::BadEvent},
      {"five-byte length", WriteSmf(0, 96, {longVar}), Kind::BadEvent},
      {"note cut by its chunk", WriteSmf(0, 96, {cutNote}), Kind::Truncated},
      {"status byte as data", WriteSmf(0, 96, {dataAsStatus}), Kind::BadEvent},
      {"meta past its chunk", WriteSmf(0, 96, {metaPastEnd}), Kind::Truncated},
      {"longer than a day", WriteSmf(0, 1, {veryLong}), Kind::TooLong},
      {"oversized", oversized, Kind::TooLarge},
  };
  for (const auto& c : cases) {
    auto result = ReadMidiFile(c.bytes);
    const auto* error = std::get_if<MidiFileError>(&result);
    // Must be fatal, since the next line dereferences error; one accepted file therefore ends the
    // loop and the later cases don't run.
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what;
  }
}

TEST(MidiFile, TooManyEventsAreRefused) {
  SmfTrack track;
  Bytes notes;
  // Each pass adds two events, a note-on and a running-status release. The <= gives one pass more
  // than half the limit, which exceeds it for odd limits too: a limit of 10 would get 6 passes and
  // 12 events.
  for (std::size_t i = 0; i <= kMaxMidiFileEvents / 2; ++i) notes.insert(notes.end(), {0x00, 0x90, 60, 90, 0x00, 60, 0});
  track.Raw(notes);
  auto result = ReadMidiFile(WriteSmf(0, 96, {track}));
  const auto* error = std::get_if<MidiFileError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, MidiFileError::Kind::TooManyEvents);
}

TEST(MidiFile, UnknownChunksAreSkippedAndMissingTracksTolerated) {
  SmfTrack track;
  track.Event(0, {0x90, 60, 90}).End();
  Bytes bytes = WriteSmf(1, 96, {track});
  // Low byte of the header's track count, which sits in bytes 10-11.
  bytes[11] = 3;  // three tracks declared, one written
  const Bytes alien{'X', 'f', 'o', 'o', 0, 0, 0, 2, 1, 2};
  // Offset 14 is just past the header, so the reader has to step over this chunk by its length of
  // 2 to reach the track.
  bytes.insert(bytes.begin() + 14, alien.begin(), alien.end());
  const MidiFile file = Read(bytes);
  // Counts the tracks found, not the three declared.
  EXPECT_EQ(file.tracks.size(), 1u);
  EXPECT_EQ(file.events.size(), 1u);
}

}  // namespace
}  // namespace vemo
