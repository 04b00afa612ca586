// SPDX-License-Identifier: GPL-3.0-or-later
// The file player on a clock the test moves by hand: what it sends when, at every speed, with
// transpose and tracks and channels chosen, and that Pause, Stop, the end, a seek and every
// change while playing let go of every note and controller it holds.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/midi_file.h"
#include "core/midi_file_player.h"
#include "support/smf_writer.h"
#include "support/key_clocks.h"

namespace vemo {
namespace {

using std::chrono::milliseconds;
using test::SmfTrack;
using test::WriteSmf;
using State = MidiFilePlayer::State;

// Not at 0: times are relative to Play.
struct FakeClock : test::FakeKeyClock {
  FakeClock() : FakeKeyClock(milliseconds(1000)) {}
};

// "ms status note value" for each message, bursts in brackets, time from `start`.
class RecordingSink final : public MidiMessageSink {
 public:
  explicit RecordingSink(const FakeClock& clock) : clock_(clock) {}
  void BurstStarts() override {
    EXPECT_FALSE(inBurst);
    inBurst = true;
  }
  void BurstEnds() override {
    EXPECT_TRUE(inBurst);
    inBurst = false;
  }
  void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
    EXPECT_TRUE(inBurst);
    char line[48];
    std::snprintf(line, sizeof line, "%lld %02X %02X %02X",
                  static_cast<long long>(std::chrono::duration_cast<milliseconds>(clock_.now - start).count()), status,
                  data1, data2);
    lines.emplace_back(line);
    const unsigned key = (status & 0x0Fu) * 128u + data1;
    const bool release = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
    if ((status & 0xF0) == 0xB0) {
      if (data2 >= 64) controllers.insert(key); else controllers.erase(key);
    } else if (release) {
      notes.erase(key);
    } else {
      notes.insert(key);
    }
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  KeyTime start{milliseconds(1000)};
  bool inBurst = false;
  std::vector<std::string> lines;
  std::set<unsigned> notes;        // sounding, as the sink sees it
  std::set<unsigned> controllers;  // held at 64 or above

 private:
  const FakeClock& clock_;
};

struct Rig {
  FakeClock clock;
  RecordingSink sink{clock};
  MidiFilePlayer player{clock, sink};

  explicit Rig(const test::Bytes& bytes) {
    auto read = ReadMidiFile(bytes);
    EXPECT_TRUE(std::holds_alternative<MidiFile>(read));
    player.Load(std::make_shared<const MidiFile>(std::get<MidiFile>(std::move(read))));
  }
  // Moves the clock to `ms` after the start, waking the player whenever it asked.
  void RunUntil(int ms) {
    const KeyTime to = sink.start + milliseconds(ms);
    while (clock.wake && *clock.wake <= to) {
      clock.now = std::max(clock.now, *clock.wake);
      clock.wake.reset();
      player.Due();
    }
    clock.now = std::max(clock.now, to);
  }
};

// Two tracks at 120 bpm, 96 ticks a quarter (500 ms): a melody on channel 1, a bass on channel 3
// with a sustain pedal.
test::Bytes Song() {
  SmfTrack melody;
  melody.Name("Melody").Event(0, {0x90, 60, 90}).Event(96, {0x80, 60, 0}).Event(0, {0x90, 62, 90})
      .Event(96, {0x80, 62, 0}).Event(0, {0x90, 64, 90}).Event(96, {0x80, 64, 0}).End();
  SmfTrack bass;
  bass.Name("Bass").Event(0, {0xB2, 64, 127}).Event(48, {0x92, 36, 90}).Event(192, {0x82, 36, 0}).Event(0, {0xB2, 64, 0}).End(48);
  return WriteSmf(1, 96, {melody, bass});
}

TEST(MidiFilePlayer, PlaysAtTheFilesTimesScaledByTheSpeed) {
  const struct {
    int speed;
    std::vector<std::string> expected;
  } cases[] = {
      {100, {"0 90 3C 5A", "0 B2 40 7F", "250 92 24 5A", "500 80 3C 00", "500 90 3E 5A", "1000 80 3E 00",
             "1000 90 40 5A", "1250 82 24 00", "1250 B2 40 00", "1500 80 40 00"}},
      {200, {"0 90 3C 5A", "0 B2 40 7F", "125 92 24 5A", "250 80 3C 00", "250 90 3E 5A", "500 80 3E 00",
             "500 90 40 5A", "625 82 24 00", "625 B2 40 00", "750 80 40 00"}},
      {25, {"0 90 3C 5A", "0 B2 40 7F", "1000 92 24 5A", "2000 80 3C 00", "2000 90 3E 5A", "4000 80 3E 00",
            "4000 90 40 5A", "5000 82 24 00", "5000 B2 40 00", "6000 80 40 00"}},
  };
  for (const auto& c : cases) {
    Rig rig(Song());
    rig.player.SetSpeed(c.speed);
    bool finished = false;
    rig.player.OnFinished([&] { finished = true; });
    rig.player.Play();
    rig.RunUntil(10'000);
    EXPECT_EQ(rig.sink.Take(), c.expected) << c.speed << " %";
    EXPECT_TRUE(finished);
    EXPECT_EQ(rig.player.GetState(), State::Stopped);
    EXPECT_EQ(rig.player.Position(), KeyTime{});
  }
}

TEST(MidiFilePlayer, SpeedOutOfRangeIsClamped) {
  Rig rig(Song());
  rig.player.SetSpeed(5);
  EXPECT_EQ(rig.player.Speed(), MidiFilePlayer::kMinSpeed);
  rig.player.SetSpeed(1000);
  EXPECT_EQ(rig.player.Speed(), MidiFilePlayer::kMaxSpeed);
}

TEST(MidiFilePlayer, SpeedChangedWhilePlayingKeepsThePosition) {
  Rig rig(Song());
  rig.player.Play();
  rig.RunUntil(400);
  rig.player.SetSpeed(50);  // 100 ms of song left to the next note: 200 ms now
  EXPECT_EQ(rig.player.Position(), milliseconds(400));
  rig.sink.Take();
  rig.RunUntil(600);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"600 80 3C 00", "600 90 3E 5A"}));
}

TEST(MidiFilePlayer, PauseKeepsThePositionAndLetsEverythingGo) {
  Rig rig(Song());
  rig.player.Play();
  rig.RunUntil(300);
  rig.sink.Take();
  rig.player.Pause();
  // The melody's note, the bass note and the pedal go at once; nothing more while paused.
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"300 80 3C 00", "300 82 24 00", "300 B2 40 00"}));
  EXPECT_TRUE(rig.sink.notes.empty());
  EXPECT_TRUE(rig.sink.controllers.empty());
  EXPECT_EQ(rig.player.GetState(), State::Paused);
  rig.RunUntil(5000);
  EXPECT_TRUE(rig.sink.Take().empty());
  EXPECT_EQ(rig.player.Position(), milliseconds(300));
  // Resumed: the rest plays from 300 ms on; the releases of the notes let go are not sent again.
  rig.sink.start = rig.clock.now - milliseconds(300);
  rig.player.Play();
  rig.RunUntil(2000);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"500 90 3E 5A", "1000 80 3E 00", "1000 90 40 5A",
                                                       "1250 B2 40 00", "1500 80 40 00"}));
}

TEST(MidiFilePlayer, StopLetsGoAndGoesBackToTheStart) {
  Rig rig(Song());
  rig.player.Play();
  rig.RunUntil(600);
  rig.player.Stop();
  EXPECT_TRUE(rig.sink.notes.empty());
  EXPECT_TRUE(rig.sink.controllers.empty());
  EXPECT_EQ(rig.player.GetState(), State::Stopped);
  EXPECT_EQ(rig.player.Position(), KeyTime{});
  EXPECT_FALSE(rig.clock.wake.has_value());
  rig.sink.Take();
  rig.sink.start = rig.clock.now;
  rig.player.Play();
  rig.RunUntil(0);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"0 90 3C 5A", "0 B2 40 7F"}));
}

TEST(MidiFilePlayer, EndLetsGoOfNotesTheFileLeavesSounding) {
  SmfTrack track;
  track.Event(0, {0x90, 60, 90}).Event(0, {0xB0, 64, 100}).End(96);  // never released
  Rig rig(WriteSmf(0, 96, {track}));
  rig.player.Play();
  rig.RunUntil(499);
  EXPECT_EQ(rig.sink.notes.size(), 1u);
  rig.RunUntil(500);
  EXPECT_TRUE(rig.sink.notes.empty());
  EXPECT_TRUE(rig.sink.controllers.empty());
  EXPECT_EQ(rig.player.GetState(), State::Stopped);
}

TEST(MidiFilePlayer, TransposeMovesNotesAndDropsThoseOutOfRange) {
  SmfTrack track;
  track.Event(0, {0x90, 120, 90}).Event(0, {0x90, 60, 90}).Event(96, {0x80, 120, 0}).Event(0, {0x80, 60, 0}).End();
  Rig rig(WriteSmf(0, 96, {track}));
  rig.player.SetTranspose(12);
  rig.player.Play();
  rig.RunUntil(1000);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"0 90 48 5A", "500 80 48 00"}));
}

TEST(MidiFilePlayer, TransposeChangedWhilePlayingReleasesUnderTheOldNumber) {
  Rig rig(Song());
  rig.player.Play();
  rig.RunUntil(100);
  rig.sink.Take();
  rig.player.SetTranspose(-2);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"100 80 3C 00", "100 B2 40 00"}));
  rig.RunUntil(500);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"250 92 22 5A", "500 90 3C 5A"}));  // 62 - 2
}

TEST(MidiFilePlayer, OnlyTheChosenTracksAndChannelsPlay) {
  const struct {
    const char* what;
    int offTrack;
    int offChannel;
    std::vector<std::string> expected;
  } cases[] = {
      {"without the melody track", 0, -1, {"0 B2 40 7F", "250 92 24 5A", "1250 82 24 00", "1250 B2 40 00"}},
      {"without channel 3", -1, 2, {"0 90 3C 5A", "500 80 3C 00", "500 90 3E 5A", "1000 80 3E 00", "1000 90 40 5A",
                                    "1500 80 40 00"}},
  };
  for (const auto& c : cases) {
    Rig rig(Song());
    if (c.offTrack >= 0) rig.player.SetTrackChosen(static_cast<std::size_t>(c.offTrack), false);
    if (c.offChannel >= 0) rig.player.SetChannelChosen(static_cast<unsigned>(c.offChannel), false);
    rig.player.Play();
    rig.RunUntil(10'000);
    EXPECT_EQ(rig.sink.Take(), c.expected) << c.what;
  }
}

TEST(MidiFilePlayer, SeekPlaysFromThereAndLetsGoOfWhatSounded) {
  Rig rig(Song());
  rig.player.Seek(milliseconds(900));  // while stopped: a position to play from
  EXPECT_EQ(rig.player.Position(), milliseconds(900));
  rig.sink.start = rig.clock.now - milliseconds(900);
  rig.player.Play();
  rig.RunUntil(1100);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"1000 90 40 5A"}));  // the release of a note never played is not sent
  // While playing, back to 200 ms: the note at 1000 ms lets go, the bass comes at 250.
  rig.player.Seek(milliseconds(200));
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"1100 80 40 00"}));
  rig.sink.start = rig.clock.now - milliseconds(200);
  rig.RunUntil(300);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"250 92 24 5A"}));
  rig.player.Stop();
  EXPECT_TRUE(rig.sink.notes.empty());
}

TEST(MidiFilePlayer, OverlappingNotesPassThroughInOrder) {
  SmfTrack track;
  track.Event(0, {0x90, 60, 90}).Event(48, {0x90, 60, 80}).Event(48, {0x80, 60, 0}).Event(48, {0x80, 60, 0}).End();
  Rig rig(WriteSmf(0, 96, {track}));
  rig.player.Play();
  rig.RunUntil(1000);
  EXPECT_EQ(rig.sink.Take(), (std::vector<std::string>{"0 90 3C 5A", "250 90 3C 50", "500 80 3C 00", "750 80 3C 00"}));
}

}  // namespace
}  // namespace vemo
