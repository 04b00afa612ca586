// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI file written by the test, played by the file player through the translator, the key
// timing stage with its defaults and SendInput, as a game sees it: GetAsyncKeyState and
// DirectInput's GetDeviceState read 60 times a second. One thread does it all in time order,
// pumping the window's messages in between (DirectInput under Wine learns of keys through them).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/key_timing.h"
#include "core/key_translator.h"
#include "core/midi_file.h"
#include "core/midi_file_player.h"
#include "direct_input_keyboard.h"
#include "platform/keys/send_input_key_output.h"
#include "support/key_clocks.h"
#include "support/smf_writer.h"
#include "test_window.h"

namespace vemo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::SteadyKeyClock;

// The player's messages into the translator, a burst into one batch of the timing stage.
class TranslatorSink final : public MidiMessageSink {
 public:
  TranslatorSink(KeyTranslator& translator, KeyTiming& timing) : translator_(translator), timing_(timing) {}
  void BurstStarts() override { timing_.BeginBatch(); }
  void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
    translator_.Translate(status, data1, data2);
  }
  void BurstEnds() override { timing_.EndBatch(); }

 private:
  KeyTranslator& translator_;
  KeyTiming& timing_;
};

TEST(FilePlayerFrames, AGameSeesEveryShortNoteOfAFile) {
  test::RecordingWindow window(100, 100, 320, 240);
  ASSERT_NE(window.Handle(), nullptr) << window.CreateError();
  ASSERT_TRUE(window.TakeFocus()) << "the test window did not get the keyboard focus";
  test::DirectInputKeyboard keyboard(window.Handle());
  ASSERT_TRUE(keyboard.Ready()) << keyboard.Error();

  SendInputKeyOutput output;
  SteadyKeyClock timingClock;
  KeyTiming timing(output, timingClock);
  timing.SetSettings(kDefaultKeyTiming);
  KeyTranslator translator(timing);
  translator.ApplyKeyMap(u"3c=a");
  TranslatorSink sink(translator, timing);
  SteadyKeyClock playerClock;
  MidiFilePlayer player(playerClock, sink);

  // 16 notes of 3 ms, 150 ms apart: 1000 ticks a quarter at 500 ms, 2 ticks a millisecond.
  test::SmfTrack track;
  for (int i = 0; i < 16; ++i) track.Event(i == 0 ? 0 : 2 * 147, {0x90, 0x3c, 90}).Event(2 * 3, {0x80, 0x3c, 0});
  track.End(2000);
  auto read = ReadMidiFile(test::WriteSmf(0, 1000, {track}));
  ASSERT_TRUE(std::holds_alternative<MidiFile>(read));
  player.Load(std::make_shared<const MidiFile>(std::get<MidiFile>(std::move(read))));

  int asyncPresses = 0;
  int directInputPresses = 0;
  bool asyncBefore = false;
  bool directBefore = false;
  std::chrono::microseconds longest{};
  std::optional<Clock::time_point> lastFrame;
  auto frameDue = Clock::now();
  player.Play();
  while (player.GetState() == MidiFilePlayer::State::Playing || timingClock.wake) {
    test::PumpWaiting();
    playerClock.Poll([&] { player.Due(); });
    timingClock.Poll([&] { timing.Due(); });
    const auto now = Clock::now();
    if (now >= frameDue) {
      if (lastFrame) longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(now - *lastFrame));
      lastFrame = now;
      frameDue += 16667us;
      const bool async = (GetAsyncKeyState('A') & 0x8000) != 0;
      const bool direct = keyboard.IsDown(DIK_A);
      if (async && !asyncBefore) ++asyncPresses;
      if (direct && !directBefore) ++directInputPresses;
      asyncBefore = async;
      directBefore = direct;
    }
    Sleep(0);
  }
  if (longest > 22ms) GTEST_SKIP() << "this thread fell behind its frames (" << longest.count() << " us): too busy to say";
  EXPECT_EQ(asyncPresses, 16);
  EXPECT_EQ(directInputPresses, 16);
  EXPECT_FALSE(asyncBefore || directBefore);
}

}  // namespace
}  // namespace vemo
