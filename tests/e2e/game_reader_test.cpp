// SPDX-License-Identifier: GPL-3.0-or-later
// What a game sees of the real vemo's keys: a reader that looks at the keyboard's state 60
// times a second (XQueryKeymap, frames a few ms late now and then), as many games do, while
// notes come in faster than its frames. With the default map and no setting it must see every
// short note, every re-strike, a Shift-sharp over its natural as a new press with Shift down,
// and a Shift chord's key only with Shift down. Run under scripts/with-test-servers.

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clean_exit.h"
#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

// The keyboard's state once per frame, on a connection and a thread of its own.
class FrameReader {
 public:
  FrameReader() : display_(OpenOrThrow()) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FrameReader() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  unsigned Keycode(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

  // Whether the key was down in each frame so far.
  std::vector<std::array<char, 32>> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
    longestFrame_ = {};
    last_.reset();
  }
  // The longest time between two frames since Clear(): a reader kept from its frames by a busy
  // machine misses keys that a game's frames would not.
  std::chrono::microseconds LongestFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestFrame_;
  }
  static bool Down(const std::array<char, 32>& frame, unsigned keycode) {
    return (frame[keycode / 8] & (1 << (keycode % 8))) != 0;
  }

 private:
  void Run() {
    // 60 frames a second; one frame in four is up to 4 ms late, as a busy game's are.
    std::mt19937 random(60);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      next += std::chrono::microseconds(16667);
      auto at = next;
      if (random() % 4 == 0) at += std::chrono::microseconds(random() % 4000);
      std::this_thread::sleep_until(at);
      std::array<char, 32> keys{};
      XQueryKeymap(display_, keys.data());
      const auto read = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(keys);
      if (last_) {
        longestFrame_ = std::max(longestFrame_, std::chrono::duration_cast<std::chrono::microseconds>(read - *last_));
      }
      last_ = read;
    }
  }

  Display* display_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::array<char, 32>> frames_;
  std::chrono::microseconds longestFrame_{};
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// How often a key was seen going down: frames where it is down after one where it was not.
int TimesSeenPressed(const std::vector<std::array<char, 32>>& frames, unsigned keycode) {
  int pressed = 0;
  bool before = false;
  for (const auto& frame : frames) {
    const bool down = FrameReader::Down(frame, keycode);
    if (down && !before) ++pressed;
    before = down;
  }
  return pressed;
}

class GameReader : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<XDesktop>();
    sender_ = std::make_unique<JackMidiSender>("vemo-e2e", "keys");
    recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);  // has the focus: vemo's window must not
  }

  // Starts vemo with `map` (LF between lines) saved as its key map; empty: its default map.
  void StartVemo(const std::string& map = {}) {
    if (!map.empty()) {
      const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
      std::filesystem::create_directories(folder);
      std::string json;
      for (char c : map) json += c == '\n' ? std::string("\\n") : std::string(1, c);
      std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": ")" << json << "\"}";
    }
    vemo_.Start();
    ASSERT_NE(desktop_->WaitForTopLevel("VEMO", 15s), 0u) << vemo_.Log();
    ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender_->PortName()); })) << vemo_.Log();
    ASSERT_TRUE(recorder_->Focus(5s));
    reader_ = std::make_unique<FrameReader>();
  }

  void TearDown() override {
    reader_.reset();
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));
    }
  }

  // The frames read while `play` runs. A run in which the reader itself fell behind its
  // frames (more than 22 ms between two: a frame at most 4 ms late, and then some) is played
  // again, up to three times; it says nothing of what a game sees.
  template <class Play>
  std::vector<std::array<char, 32>> ReadWhile(Play&& play) {
    for (int attempt = 1;; ++attempt) {
      reader_->Clear();
      play();
      if (reader_->LongestFrame() <= 22ms) return reader_->Frames();
      if (attempt == 3) {
        ADD_FAILURE() << "the reader fell behind its frames in three runs (longest "
                      << reader_->LongestFrame().count() << " us): the machine is too busy";
        return reader_->Frames();
      }
    }
  }

  void Note(std::uint8_t status, std::uint8_t note) {
    sender_->SendOne({status, note, static_cast<std::uint8_t>(status == 0x80 ? 0 : 100)});
  }

  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<JackMidiSender> sender_;
  std::unique_ptr<X11KeyRecorder> recorder_;
  std::unique_ptr<FrameReader> reader_;
};

TEST_F(GameReader, SeesEveryShortNoteAndEveryReStrikeWithTheDefaultMap) {
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  const unsigned a = reader_->Keycode(XK_a);
  const unsigned s = reader_->Keycode(XK_s);

  const auto frames = ReadWhile([&] {
    // 16 short notes, 3 ms from note-on to note-off (a drum pad, a staccato touch), 150 ms apart.
    for (int i = 0; i < 16; ++i) {
      Note(0x90, 0x43);
      std::this_thread::sleep_for(3ms);
      Note(0x80, 0x43);
      std::this_thread::sleep_for(147ms);
    }
    // One note struck 4 times: held 40 ms, up 3 ms.
    for (int i = 0; i < 4; ++i) {
      Note(0x90, 0x44);
      std::this_thread::sleep_for(40ms);
      Note(0x80, 0x44);
      std::this_thread::sleep_for(3ms);
    }
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_EQ(TimesSeenPressed(frames, a), 16) << frames.size() << " frames";
  EXPECT_EQ(TimesSeenPressed(frames, s), 4) << frames.size() << " frames";
  EXPECT_FALSE(FrameReader::Down(frames.back(), a) || FrameReader::Down(frames.back(), s));
}

TEST_F(GameReader, SeesAShiftSharpOverItsNaturalAsANewPressUnderShift) {
  ASSERT_NO_FATAL_FAILURE(StartVemo("3c=1\n3d=+1\n3f=+2\n"));
  const unsigned one = reader_->Keycode(XK_1);
  const unsigned two = reader_->Keycode(XK_2);
  const unsigned shift = reader_->Keycode(XK_Shift_L);

  for (int round = 0; round < 8; ++round) {
    const auto frames = ReadWhile([&] {
      // The natural held, its sharp struck over it a few ms later, both let go soon.
      Note(0x90, 0x3c);
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + round));
      Note(0x90, 0x3d);
      std::this_thread::sleep_for(5ms);
      Note(0x80, 0x3d);
      Note(0x80, 0x3c);
      // A Shift chord struck a few ms after a natural on another key.
      std::this_thread::sleep_for(200ms);
      Note(0x90, 0x3c);
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + round));
      Note(0x90, 0x3f);
      std::this_thread::sleep_for(3ms);
      Note(0x80, 0x3c);
      Note(0x80, 0x3f);
      std::this_thread::sleep_for(250ms);
    });

    // Key 1: seen down without Shift, then up, then down with Shift; then 1 alone and 2 only
    // with Shift.
    std::string one_seen;
    std::string two_seen;
    bool oneBefore = false;
    bool twoBefore = false;
    for (const auto& frame : frames) {
      const bool shifted = FrameReader::Down(frame, shift);
      const bool oneDown = FrameReader::Down(frame, one);
      const bool twoDown = FrameReader::Down(frame, two);
      if (oneDown && !oneBefore) one_seen += shifted ? "!" : "1";
      if (twoDown && !twoBefore) two_seen += shifted ? "@" : "2";
      oneBefore = oneDown;
      twoBefore = twoDown;
    }
    EXPECT_EQ(one_seen, "1!1") << "round " << round;
    EXPECT_EQ(two_seen, "@") << "round " << round;
    EXPECT_FALSE(FrameReader::Down(frames.back(), shift)) << "round " << round;
  }
}

}  // namespace
}  // namespace vemo::test
