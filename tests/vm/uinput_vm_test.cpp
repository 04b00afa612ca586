// SPDX-License-Identifier: GPL-3.0-or-later
// vemo's uinput keyboard on a real kernel, read back through libevdev as a desktop's input
// stack reads it.
#include <linux/input-event-codes.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/key_timing.h"
#include "core/key_translator.h"
#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/xkb_key_positions.h"
#include "support/key_clocks.h"
#include "vm_support.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
using Key = EvdevReader::KeyEvent;

TEST(UinputVm, KeysGoDownAndUpWithoutAutoRepeat) {
  VEMO_SKIP_UNLESS_IN_VM();
  UinputKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  // A held note is one key-down: the kernel would repeat keys of a device that has EV_REP.
  EXPECT_FALSE(libevdev_has_event_type(reader.Device(), EV_REP));
  EXPECT_TRUE(libevdev_has_event_code(reader.Device(), EV_KEY, KEY_A));
  EXPECT_TRUE(libevdev_has_event_code(reader.Device(), EV_KEY, KEY_0));

  ASSERT_TRUE(output.Send('A', KeyAction::Press));
  ASSERT_TRUE(output.Send('7', KeyAction::Press));
  std::this_thread::sleep_for(1500ms);  // longer than any repeat delay
  ASSERT_TRUE(output.Send('7', KeyAction::Release));
  ASSERT_TRUE(output.Send('A', KeyAction::Release));
  EXPECT_EQ(reader.KeysUntilQuiet(500ms),
            (std::vector<Key>{{KEY_A, 1}, {KEY_7, 1}, {KEY_7, 0}, {KEY_A, 0}}));
}

// The keyboard declares every key vemo sends (an input stack drops codes a device did not
// declare), modifiers are keys of their own, and a chord arrives as it was sent: Shift, then
// the key, the key up, then Shift.
TEST(UinputVm, EveryKeyIsDeclaredAndAShiftChordArrivesInOrder) {
  VEMO_SKIP_UNLESS_IN_VM();
  UinputKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  for (const EvdevKey& row : kEvdevKeys) {
    EXPECT_TRUE(libevdev_has_event_code(reader.Device(), EV_KEY, static_cast<unsigned>(row.code)))
        << "key 0x" << std::hex << row.key << " is not declared";
  }

  struct Row {
    VirtualKey key;
    unsigned code;
  };
  const Row rows[] = {
      {0x20, KEY_SPACE},     {0x0D, KEY_ENTER},      {0x09, KEY_TAB},      {0x1B, KEY_ESC},
      {0x08, KEY_BACKSPACE}, {0x21, KEY_PAGEUP},     {0x22, KEY_PAGEDOWN}, {0x23, KEY_END},
      {0x24, KEY_HOME},      {0x25, KEY_LEFT},       {0x26, KEY_UP},       {0x27, KEY_RIGHT},
      {0x28, KEY_DOWN},      {0x2D, KEY_INSERT},     {0x2E, KEY_DELETE},   {0x60, KEY_KP0},
      {0x65, KEY_KP5},       {0x69, KEY_KP9},        {0x70, KEY_F1},       {0x7B, KEY_F12},
      {0xBA, KEY_SEMICOLON}, {0xBF, KEY_SLASH},      {0xC0, KEY_GRAVE},    {0xDC, KEY_BACKSLASH},
      {0xDE, KEY_APOSTROPHE}, {0xA0, KEY_LEFTSHIFT}, {0xA2, KEY_LEFTCTRL},  {0xA4, KEY_LEFTALT},
      {0x5B, KEY_LEFTMETA},
  };
  // Read as they come: a reader's buffer holds only a few dozen events.
  std::vector<Key> expected, read;
  const auto readKeys = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<Key> key = reader.NextKey(5s);
      if (!key) return;
      read.push_back(*key);
    }
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(output.Send(row.key, KeyAction::Press)) << output.LastError();
    ASSERT_TRUE(output.Send(row.key, KeyAction::Release)) << output.LastError();
    expected.push_back({row.code, 1});
    expected.push_back({row.code, 0});
    readKeys(2);
  }
  // Shift+1, as a key map's "+1" sends it.
  ASSERT_TRUE(output.Send(0xA0, KeyAction::Press));
  ASSERT_TRUE(output.Send('1', KeyAction::Press));
  ASSERT_TRUE(output.Send('1', KeyAction::Release));
  ASSERT_TRUE(output.Send(0xA0, KeyAction::Release));
  for (Key key : {Key{KEY_LEFTSHIFT, 1}, Key{KEY_1, 1}, Key{KEY_1, 0}, Key{KEY_LEFTSHIFT, 0}}) {
    expected.push_back(key);
  }
  readKeys(4);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms), std::vector<Key>{});
}

// A game's key map through the translator: a black key arrives as Shift around the key, and
// the sustain pedal holds Space until it is let go.
TEST(UinputVm, AGameKeyMapArrivesAsShiftChordsAndAPedalHeldSpace) {
  VEMO_SKIP_UNLESS_IN_VM();
  UinputKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"n3c=1\r\nn3d=+1\r\nn3e=2\r\ncc40={Space}");

  using Outcome = TranslateResult::Outcome;
  EXPECT_EQ(translator.Translate(0x90, 0x3D, 0x40).outcome, Outcome::Pressed);
  EXPECT_EQ(translator.Translate(0x80, 0x3D, 0x00).outcome, Outcome::Released);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms),
            (std::vector<Key>{{KEY_LEFTSHIFT, 1}, {KEY_1, 1}, {KEY_1, 0}, {KEY_LEFTSHIFT, 0}}));

  EXPECT_EQ(translator.Translate(0xB0, 0x40, 127).outcome, Outcome::Pressed);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{KEY_SPACE, 1}}))
      << "Space must be down, and stay down, while the pedal is down";
  EXPECT_EQ(translator.Translate(0xB0, 0x40, 0).outcome, Outcome::Released);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{KEY_SPACE, 0}}));
  EXPECT_EQ(translator.HeldKeyCount(), 0);
}

// The kernel destroys the device of a killed process; a reader must not be left with a key
// down: it either reads the key going up or learns that the device is gone, and an input
// stack releases every key of a device that went away.
TEST(UinputVm, AKilledOwnerLeavesNoKeyDown) {
  VEMO_SKIP_UNLESS_IN_VM();
  int made[2];
  int go[2];
  ASSERT_EQ(pipe(made), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    UinputKeyOutput output;
    char ok = output.Working() ? 1 : 0;
    [[maybe_unused]] auto done = write(made[1], &ok, 1);
    done = read(go[0], &ok, 1);
    output.Send('Q', KeyAction::Press);
    for (;;) pause();
  }
  char ok = 0;
  const bool made_ok = read(made[0], &ok, 1) == 1 && ok == 1;
  EvdevReader reader;
  const bool opened = made_ok && reader.Open(kUinputDeviceName, 5s);
  [[maybe_unused]] const auto written = write(go[1], &ok, 1);
  for (int fd : {made[0], made[1], go[0], go[1]}) ::close(fd);
  if (!opened) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(opened) << "no uinput keyboard from the child";
  EXPECT_EQ(reader.NextKey(5s), (Key{KEY_Q, 1}));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const auto after = reader.KeysUntilQuiet(2s);
  const bool releasedOrGone = reader.Gone() || (!after.empty() && after.back() == Key{KEY_Q, 0});
  EXPECT_TRUE(releasedOrGone) << "events after the kill: " << after.size();
  std::printf("after the kill the reader %s\n",
              after.empty() ? "learnt that the device is gone" : "read the key going up");
  // The device itself is gone: nothing can hold a key of it any more.
  EvdevReader again;
  EXPECT_FALSE(again.Open(kUinputDeviceName, 500ms));
}

// Without the packaged rule only root may write /dev/uinput; without the module it is not there.
TEST(UinputVm, ErrorTextsSayWhatToDo) {
  VEMO_SKIP_UNLESS_IN_VM();
  const int asNobody = RunAsNobody(
      [] {
        const UinputKeyOutput output;
        const std::string error = output.LastError();
        if (output.Working()) return 1;
        if (error.find("无权写入 /dev/uinput") == std::string::npos) return 2;
        if (error.find("60-vemo-uinput.rules") == std::string::npos) return 3;
        return 0;
      },
      20s);
  EXPECT_EQ(asNobody, 0) << "1: it worked, 2: no word of permission, 3: no word of the rule";

  ASSERT_EQ(UnloadModule("uinput"), "");
  {
    const UinputKeyOutput output;
    EXPECT_FALSE(output.Working());
    EXPECT_THAT(output.LastError(), ::testing::HasSubstr("/dev/uinput 不存在"));
    EXPECT_THAT(output.LastError(), ::testing::HasSubstr("sudo modprobe uinput"));
  }
  ASSERT_EQ(LoadModule("uinput"), "");
  ASSERT_TRUE(WaitUntil([] { return UinputKeyOutput().Working(); }, 10s));
}

// A letter goes to its key in the user's layout; a key held while the layout changes comes up
// where it went down, or that key would stay down.
TEST(UinputVm, LettersGoToTheirKeyInTheLayoutAndComeUpWhereTheyWentDown) {
  VEMO_SKIP_UNLESS_IN_VM();
  struct Switchable final : KeyboardLayoutSource {
    const KeyPositions* positions = nullptr;
    const KeyPositions* Current() override { return positions; }
  };
  const std::optional<KeyPositions> german = KeyPositionsFromNames({"pc105", "de", "", ""});
  const std::optional<KeyPositions> french = KeyPositionsFromNames({"pc105", "fr", "", ""});
  ASSERT_TRUE(german && french);
  auto owned = std::make_unique<Switchable>();
  Switchable* layout = owned.get();
  layout->positions = &*german;
  KeyboardLayoutSources sources;
  sources.push_back(std::move(owned));
  UinputKeyOutput output(kUinputDevicePath, std::move(sources));
  ASSERT_TRUE(output.Working()) << output.LastError();
  EXPECT_EQ(output.Limitation(), "");
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  EXPECT_TRUE(libevdev_has_event_code(reader.Device(), EV_KEY, KEY_102ND));  // a layout may use it

  ASSERT_TRUE(output.Send('Z', KeyAction::Press));
  layout->positions = &*french;
  ASSERT_TRUE(output.Send('Z', KeyAction::Release));
  ASSERT_TRUE(output.Send('Z', KeyAction::Press));
  ASSERT_TRUE(output.Send('Z', KeyAction::Release));
  ASSERT_TRUE(output.Send(0x20, KeyAction::Press));  // Space is Space on every layout
  ASSERT_TRUE(output.Send(0x20, KeyAction::Release));
  layout->positions = nullptr;  // no layout known: US positions
  ASSERT_TRUE(output.Send('Z', KeyAction::Press));
  ASSERT_TRUE(output.Send('Z', KeyAction::Release));
  EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{KEY_Y, 1},
                                                            {KEY_Y, 0},
                                                            {KEY_W, 1},
                                                            {KEY_W, 0},
                                                            {KEY_SPACE, 1},
                                                            {KEY_SPACE, 0},
                                                            {KEY_Z, 1},
                                                            {KEY_Z, 0}}));
}

// One layout, fixed.
struct FixedLayout final : KeyboardLayoutSource {
  explicit FixedLayout(KeyPositions layout) : positions(std::move(layout)) {}
  KeyPositions positions;
  const KeyPositions* Current() override { return &positions; }
};

std::unique_ptr<UinputKeyOutput> OutputWithLayout(const std::string& layout) {
  std::optional<KeyPositions> positions = KeyPositionsFromNames({"pc105", layout, "", ""});
  if (!positions) return nullptr;
  KeyboardLayoutSources sources;
  sources.push_back(std::make_unique<FixedLayout>(std::move(*positions)));
  return std::make_unique<UinputKeyOutput>(kUinputDevicePath, std::move(sources));
}

// Values that a layout puts on one key hold that key together: the second lets it up and
// presses it again (the kernel drops a press of a key that is down), and the key goes up only
// when neither holds it, in whichever order they let go.
TEST(UinputVm, TwoValuesOnOneKeyOfTheLayoutHoldItTogether) {
  VEMO_SKIP_UNLESS_IN_VM();
  struct Case {
    const char* layout;
    VirtualKey first, second;
    unsigned code;  // the key both are on
  };
  const Case cases[] = {
      {"fr", 0xBA /* ; */, 0xBE /* . */, KEY_COMMA}, {"fr", '6', 0xBD /* - */, KEY_6},
      {"de", 0xBA /* ; */, 0xBC /* , */, KEY_COMMA}, {"de", '7', 0xBF /* / */, KEY_7},
      {"de", '0', 0xBB /* = */, KEY_0},              {"de", '8', 0xDB /* [ */, KEY_8},
  };
  for (const Case& shared : cases) {
    SCOPED_TRACE(shared.layout + std::string(" ") + std::to_string(shared.code));
    std::unique_ptr<UinputKeyOutput> output = OutputWithLayout(shared.layout);
    ASSERT_TRUE(output && output->Working()) << (output ? output->LastError() : "no layout");
    ASSERT_EQ(output->CodeOf(shared.first), shared.code);
    ASSERT_EQ(output->CodeOf(shared.second), shared.code);
    EvdevReader reader;
    ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
    for (const bool firstLetsGoFirst : {true, false}) {
      ASSERT_TRUE(output->Send(shared.first, KeyAction::Press));
      ASSERT_TRUE(output->Send(shared.second, KeyAction::Press));
      ASSERT_TRUE(output->Send(firstLetsGoFirst ? shared.first : shared.second, KeyAction::Release));
      EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{shared.code, 1}, {shared.code, 0}, {shared.code, 1}}))
          << (firstLetsGoFirst ? "first up first" : "second up first");
      ASSERT_TRUE(output->Send(firstLetsGoFirst ? shared.second : shared.first, KeyAction::Release));
      EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{shared.code, 0}}));
    }
  }
}

// The Sky map on a French layout: E5 is ";" and B5 "." (Shift for "."), on one key. Hold E5,
// play B5, let E5 go: both type, B5 under Shift, and the key stays down while B5 sounds.
TEST(UinputVm, ANoteOnTheKeyOfAHeldNoteTypesUnderItsOwnModifiersAndHoldsIt) {
  VEMO_SKIP_UNLESS_IN_VM();
  std::unique_ptr<UinputKeyOutput> output = OutputWithLayout("fr");
  ASSERT_TRUE(output && output->Working()) << (output ? output->LastError() : "no layout");
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  KeyTranslator translator(*output);
  translator.ApplyKeyMap(u"n4C={;}\r\nn53=+{.}");
  translator.Translate(0x90, 0x4C, 100);  // E5
  translator.Translate(0x90, 0x53, 100);  // B5
  translator.Translate(0x80, 0x4C, 0);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms),
            (std::vector<Key>{{KEY_COMMA, 1}, {KEY_LEFTSHIFT, 1}, {KEY_COMMA, 0}, {KEY_COMMA, 1}}));
  translator.Translate(0x80, 0x53, 0);
  EXPECT_EQ(reader.KeysUntilQuiet(500ms), (std::vector<Key>{{KEY_COMMA, 0}, {KEY_LEFTSHIFT, 0}}));
  EXPECT_EQ(translator.HeldKeyCount(), 0);
}

// A game that reads the evdev key state (EVIOCGKEY) once a frame, 60 times a second with one
// frame in four up to 4 ms late, sees every note of 3 ms and every re-strike of a note held
// 40 ms and up 3 ms: the translator, the key timing stage with its defaults and uinput, in
// one thread in time order.
TEST(UinputVm, AGameReadingTheKeyStateEachFrameSeesEveryShortNoteAndReStrike) {
  VEMO_SKIP_UNLESS_IN_VM();
  UinputKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  EvdevReader reader;
  ASSERT_TRUE(reader.Open(kUinputDeviceName, 5s)) << "no input device named vemo";
  test::SteadyKeyClock clock;
  KeyTiming timing(output, clock);
  timing.SetSettings(kDefaultKeyTiming);
  KeyTranslator translator(timing);
  translator.ApplyKeyMap(u"3c=a\r\n3e=s");

  struct Step {
    std::chrono::milliseconds at;
    std::uint8_t status;
    std::uint8_t note;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 16; ++i) {
    steps.push_back({std::chrono::milliseconds(150 * i), 0x90, 0x3c});
    steps.push_back({std::chrono::milliseconds(150 * i + 3), 0x80, 0x3c});
  }
  for (int i = 0; i < 4; ++i) {
    steps.push_back({std::chrono::milliseconds(2500 + 43 * i), 0x90, 0x3e});
    steps.push_back({std::chrono::milliseconds(2500 + 43 * i + 40), 0x80, 0x3e});
  }
  const int fd = libevdev_get_fd(reader.Device());
  struct Seen {
    int a = 0;  // frames with A down after one with it up
    int s = 0;
    bool downAtTheEnd = false;
    std::chrono::microseconds longestFrame{};
  };
  const auto playOnce = [&] {
    Seen seen;
    std::optional<std::chrono::steady_clock::time_point> lastFrame;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + steps.back().at + 1s;
    auto frameDue = start;
    std::mt19937 random(60);
    std::size_t next = 0;
    bool aBefore = false;
    bool sBefore = false;
    while (std::chrono::steady_clock::now() < end) {
      const auto now = std::chrono::steady_clock::now();
      while (next < steps.size() && start + steps[next].at <= now) {
        translator.Translate(steps[next].status, steps[next].note, steps[next].status == 0x80 ? 0 : 100);
        ++next;
      }
      clock.Poll([&] { timing.Due(); });
      if (now >= frameDue) {
        if (lastFrame) {
          seen.longestFrame =
              std::max(seen.longestFrame, std::chrono::duration_cast<std::chrono::microseconds>(now - *lastFrame));
        }
        lastFrame = now;
        frameDue += 16667us;
        if (random() % 4 == 0) frameDue += std::chrono::microseconds(random() % 4000);
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        if (ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0) ADD_FAILURE() << "EVIOCGKEY failed";
        const bool a = (keys[KEY_A / 8] & (1 << (KEY_A % 8))) != 0;
        const bool sKey = (keys[KEY_S / 8] & (1 << (KEY_S % 8))) != 0;
        if (a && !aBefore) ++seen.a;
        if (sKey && !sBefore) ++seen.s;
        aBefore = a;
        sBefore = sKey;
      }
      std::this_thread::sleep_for(200us);
    }
    seen.downAtTheEnd = aBefore || sBefore;
    return seen;
  };
  // A run in which this thread itself fell behind the frames (more than 22 ms between two)
  // says nothing of what a game sees: it is played again, up to three times.
  Seen seen = playOnce();
  for (int attempt = 1; attempt < 3 && seen.longestFrame > 22ms; ++attempt) {
    timing.ReleaseWaitingNow();
    seen = playOnce();
  }
  EXPECT_LE(seen.longestFrame, 22ms) << "the reader fell behind its frames in three runs: the machine is too busy";
  EXPECT_EQ(seen.a, 16);
  EXPECT_EQ(seen.s, 4);
  EXPECT_FALSE(seen.downAtTheEnd);
}

}  // namespace
}  // namespace vemo::test
