// SPDX-License-Identifier: GPL-3.0-or-later
// What a game that reads the keyboard once per frame sees of vemo's keys: notes far shorter
// than a frame, and a note struck again quickly, through the translator, the key timing stage
// with its defaults and SendInput, read 60 times a second with GetAsyncKeyState and
// DirectInput's GetDeviceState. One thread does it all in time order, pumping the window's
// messages in between (DirectInput under Wine learns of keys through them).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "core/key_timing.h"
#include "core/key_translator.h"
#include "direct_input_keyboard.h"
#include "platform/keys/send_input_key_output.h"
#include "support/key_clocks.h"
#include "test_window.h"

namespace vemo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::SteadyKeyClock;

struct Step {
  std::chrono::microseconds at;  // after the start
  std::uint8_t status;
  std::uint8_t note;
};

struct Seen {
  int asyncPresses = 0;        // GetAsyncKeyState: frames down after a frame up
  int directInputPresses = 0;  // the same through GetDeviceState
  bool downAtTheEnd = false;
};

class GameFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Handle(), nullptr) << window_.CreateError();
    ASSERT_TRUE(window_.TakeFocus()) << "the test window did not get the keyboard focus";
    keyboard_ = std::make_unique<test::DirectInputKeyboard>(window_.Handle());
    ASSERT_TRUE(keyboard_->Ready()) << keyboard_->Error();
    translator_.ApplyKeyMap(u"3c=a");
    timing_.SetSettings(kDefaultKeyTiming);
  }

  // Plays the steps while a game looks at key A once a frame (16.7 ms, one frame in four up to
  // 4 ms late), until a second after the last step. A run in which this thread itself fell
  // behind the frames (more than 22 ms between two) says nothing of what a game sees: it is
  // played again, up to three times.
  Seen Play(const std::vector<Step>& steps) {
    for (int attempt = 1;; ++attempt) {
      std::chrono::microseconds longest{};
      const Seen seen = PlayOnce(steps, longest);
      if (longest <= 22ms) return seen;
      if (attempt == 3) {
        ADD_FAILURE() << "the reader fell behind its frames in three runs (longest " << longest.count()
                      << " us): the machine is too busy";
        return seen;
      }
      timing_.ReleaseWaitingNow();
    }
  }

  Seen PlayOnce(const std::vector<Step>& steps, std::chrono::microseconds& longest) {
    Seen seen;
    std::optional<Clock::time_point> lastFrame;
    const auto start = Clock::now();
    const auto end = start + steps.back().at + 1s;
    std::size_t next = 0;
    auto frameDue = start;
    std::mt19937 random(60);
    bool asyncBefore = false;
    bool directBefore = false;
    while (Clock::now() < end) {
      test::PumpWaiting();
      const auto now = Clock::now();
      while (next < steps.size() && start + steps[next].at <= now) {
        translator_.Translate(steps[next].status, steps[next].note, steps[next].status == 0x80 ? 0 : 100);
        ++next;
      }
      clock_.Poll([&] { timing_.Due(); });
      if (now >= frameDue) {
        if (lastFrame) longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(now - *lastFrame));
        lastFrame = now;
        frameDue += 16667us;
        if (random() % 4 == 0) frameDue += std::chrono::microseconds(random() % 4000);
        const bool async = (GetAsyncKeyState('A') & 0x8000) != 0;
        const bool direct = keyboard_->IsDown(DIK_A);
        if (async && !asyncBefore) ++seen.asyncPresses;
        if (direct && !directBefore) ++seen.directInputPresses;
        asyncBefore = async;
        directBefore = direct;
      }
      Sleep(0);
    }
    seen.downAtTheEnd = asyncBefore || directBefore;
    return seen;
  }

  test::RecordingWindow window_{100, 100, 320, 240};
  std::unique_ptr<test::DirectInputKeyboard> keyboard_;
  SendInputKeyOutput output_;
  SteadyKeyClock clock_;
  KeyTiming timing_{output_, clock_};
  KeyTranslator translator_{timing_};
};

TEST_F(GameFramesTest, SeesEveryShortNote) {
  // 16 notes of 3 ms, 150 ms apart (a drum pad, a staccato touch).
  std::vector<Step> steps;
  for (int i = 0; i < 16; ++i) {
    steps.push_back({std::chrono::milliseconds(150 * i), 0x90, 0x3c});
    steps.push_back({std::chrono::milliseconds(150 * i + 3), 0x80, 0x3c});
  }
  const Seen seen = Play(steps);
  EXPECT_EQ(seen.asyncPresses, 16);
  EXPECT_EQ(seen.directInputPresses, 16);
  EXPECT_FALSE(seen.downAtTheEnd);
}

TEST_F(GameFramesTest, SeesEveryReStrike) {
  // One note struck 4 times: held 40 ms, up 3 ms.
  std::vector<Step> steps;
  for (int i = 0; i < 4; ++i) {
    steps.push_back({std::chrono::milliseconds(43 * i), 0x90, 0x3c});
    steps.push_back({std::chrono::milliseconds(43 * i + 40), 0x80, 0x3c});
  }
  const Seen seen = Play(steps);
  EXPECT_EQ(seen.asyncPresses, 4);
  EXPECT_EQ(seen.directInputPresses, 4);
  EXPECT_FALSE(seen.downAtTheEnd);
}

}  // namespace
}  // namespace vemo
