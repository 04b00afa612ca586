// SPDX-License-Identifier: GPL-3.0-or-later
// The key timing stage on a clock the test moves by hand: what leaves when, for every setting
// and with the translator's chords in front of it, and what a game could see at any instant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/key_chord.h"
#include "core/key_timing.h"
#include "core/key_translator.h"
#include "support/key_clocks.h"

namespace vemo {
namespace {

using std::chrono::milliseconds;

using FakeClock = test::FakeKeyClock;

// Records each keystroke with the fake clock's time: "0 +Shift, 25 -A".
class TimedOutput final : public KeyOutput {
 public:
  explicit TimedOutput(const FakeClock& clock) : clock_(clock) {}
  bool Send(VirtualKey key, KeyAction action) override {
    if (refuse) return false;
    events.push_back({clock_.now, key, action});
    if (action == KeyAction::Press) {
      down.insert(key);
    } else {
      down.erase(key);
    }
    return true;
  }
  bool Working() const override { return true; }
  std::string Name() const override { return "timed"; }
  std::string LastError() const override { return {}; }

  struct Event {
    KeyTime at;
    VirtualKey key;
    KeyAction action;
  };
  std::string Text() const {
    std::string text;
    for (const Event& e : events) {
      if (!text.empty()) text += ", ";
      text += std::to_string(std::chrono::duration_cast<milliseconds>(e.at).count()) + ' ' +
              (e.action == KeyAction::Press ? '+' : '-') + KeyNameOf(e.key);
    }
    return text;
  }
  std::vector<Event> events;
  std::set<VirtualKey> down;
  bool refuse = false;

 private:
  const FakeClock& clock_;
};

// Moves the clock to `to`, waking the stage whenever it asked to be.
void RunUntil(FakeClock& clock, KeyTiming& timing, KeyTime to) {
  while (clock.wake && *clock.wake <= to) {
    clock.now = std::max(clock.now, *clock.wake);
    clock.wake.reset();
    timing.Due();
  }
  clock.now = std::max(clock.now, to);
}

// The test map: naturals, a Shift-sharp on the natural's key, a Ctrl chord, a tap.
constexpr char16_t kMap[] =
    u"3c=1\r\n3d=+1\r\n3e=2\r\n3f=+2\r\n40=3\r\n41=^4\r\n42=a\r\npc05=x";

struct Rig {
  FakeClock clock;
  TimedOutput output{clock};
  KeyTiming timing{output, clock};
  KeyTranslator translator{timing};
  Rig() { translator.ApplyKeyMap(kMap); }
};

// Steps: "<ms> on <hex>", "<ms> off <hex>", "<ms> pc <hex>", "<ms> all" (release all: the
// translator's, then the stage's), "<ms> set hold=25 gap=0 lead=0 stagger=0 frame=0" (any of
// them). Returns what left, and when, once a second has passed after the last step.
std::string RunScript(const KeyTimingSettings& settings, const std::string& script) {
  Rig rig;
  rig.timing.SetSettings(settings);
  std::istringstream steps(script);
  std::string line;
  KeyTime last{0};
  while (std::getline(steps, line, ';')) {
    std::istringstream words(line);
    int ms = 0;
    std::string verb;
    words >> ms >> verb;
    last = milliseconds(ms);
    RunUntil(rig.clock, rig.timing, last);
    if (verb == "all") {
      rig.translator.ReleaseAll();
      rig.timing.ReleaseWaitingNow();
      continue;
    }
    if (verb == "set") {
      KeyTimingSettings changed = rig.timing.Settings();
      std::string setting;
      while (words >> setting) {
        const auto eq = setting.find('=');
        const int value = std::stoi(setting.substr(eq + 1));
        const std::string name = setting.substr(0, eq);
        if (name == "hold") changed.holdMs = value;
        if (name == "gap") changed.gapMs = value;
        if (name == "lead") changed.leadMs = value;
        if (name == "stagger") changed.staggerMs = value;
        if (name == "frame") changed.frameMs = value;
      }
      rig.timing.SetSettings(changed);
      continue;
    }
    std::string hex;
    words >> hex;
    const auto data = static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16));
    if (verb == "on") rig.translator.Translate(0x90, data, 100);
    if (verb == "off") rig.translator.Translate(0x80, data, 0);
    if (verb == "pc") rig.translator.Translate(0xC0, data, 0);
  }
  RunUntil(rig.clock, rig.timing, last + std::chrono::seconds(1));
  std::string text = rig.output.Text();
  if (!rig.output.down.empty()) text += " (still down)";
  return text;
}

constexpr KeyTimingSettings kOff{};
constexpr KeyTimingSettings kHold{.holdMs = 25};
constexpr KeyTimingSettings kGap{.gapMs = 25};
constexpr KeyTimingSettings kHoldGap{.holdMs = 25, .gapMs = 25};

struct Case {
  const char* name;
  KeyTimingSettings settings;
  const char* script;
  const char* expected;
};

const Case kCases[] = {
    // Everything off: as it came, at once.
    {"off: a short note", kOff, "0 on 3c; 3 off 3c", "0 +1, 3 -1"},
    {"off: a Shift-sharp over its natural", kOff, "0 on 3c; 5 on 3d; 9 off 3d; 10 off 3c",
     "0 +1, 5 -1, 5 +Shift, 5 +1, 9 -Shift, 10 -1"},
    {"off: a tap", kOff, "0 pc 05", "0 +X, 0 -X"},
    // The hold: the release waits, the press never.
    {"hold: a short note is held", kHold, "0 on 3c; 3 off 3c", "0 +1, 25 -1"},
    {"hold: a long note ends with its note-off", kHold, "0 on 3c; 40 off 3c", "0 +1, 40 -1"},
    {"hold: a tap is held", kHold, "0 pc 05", "0 +X, 25 -X"},
    {"hold: another key goes down at once", kHoldGap, "0 on 3c; 3 off 3c; 10 on 3e; 13 off 3e",
     "0 +1, 10 +2, 25 -1, 35 -2"},
    {"hold: a chord's modifier stays down with its key", kHold, "0 on 3d; 3 off 3d",
     "0 +Shift, 0 +1, 25 -1, 25 -Shift"},
    // The gap: a key goes down again only after it was up long enough.
    {"gap: a re-struck note", kHoldGap, "0 on 3c; 40 off 3c; 43 on 3c; 83 off 3c",
     "0 +1, 40 -1, 65 +1, 90 -1"},
    {"gap: a key up long enough goes down at once", kHoldGap, "0 on 3c; 30 off 3c; 60 on 3c; 90 off 3c",
     "0 +1, 30 -1, 60 +1, 90 -1"},
    {"gap: two notes on one key", kGap, "0 on 3c; 0 on 3d",
     "0 +1, 0 -1, 0 +Shift, 25 +1 (still down)"},
    {"gap and hold: a Shift-sharp over its held natural is a new press under Shift", kHoldGap,
     "0 on 3c; 5 on 3d; 100 off 3d; 100 off 3c", "0 +1, 25 -1, 25 +Shift, 50 +1, 100 -Shift, 100 -1"},
    {"a natural after a Shift chord waits until Shift is up", kHoldGap, "0 on 3d; 3 off 3d; 10 on 3e; 60 off 3e",
     "0 +Shift, 0 +1, 25 -1, 25 -Shift, 25 +2, 60 -2"},
    {"a natural under a held Shift chord: Shift comes back once the natural was seen", kHoldGap,
     "0 on 3d; 30 on 3e; 40 off 3e; 100 off 3d",
     "0 +Shift, 0 +1, 30 -Shift, 30 +2, 55 +Shift, 55 -2, 100 -1, 100 -Shift"},
    {"a Shift chord under a held natural: Shift waits until the natural was seen", kHoldGap,
     "0 on 3c; 5 on 3f; 60 off 3f; 70 off 3c", "0 +1, 25 +Shift, 25 +2, 60 -2, 60 -Shift, 70 -1"},
    // The modifier lead.
    {"lead: the key after its modifier, the modifier after the key", {.leadMs = 15}, "0 on 41; 100 off 41",
     "0 +Ctrl, 15 +4, 100 -4, 115 -Ctrl"},
    {"lead with hold: a short chord", {.holdMs = 25, .leadMs = 15}, "0 on 41; 3 off 41",
     "0 +Ctrl, 15 +4, 40 -4, 55 -Ctrl"},
    {"lead: a held modifier delays no later key", {.leadMs = 15}, "0 on 3d; 100 on 3f; 200 off 3f; 200 off 3d",
     "0 +Shift, 15 +1, 100 +2, 200 -2, 200 -1, 215 -Shift"},
    // The stagger.
    {"stagger: a chord's keys in the order of its notes", {.staggerMs = 3}, "0 on 3c; 0 on 3e; 0 on 40",
     "0 +1, 3 +2, 6 +3 (still down)"},
    {"stagger: keys already apart are not delayed", {.staggerMs = 3}, "0 on 3c; 10 on 3e; 20 off 3c; 20 off 3e",
     "0 +1, 10 +2, 20 -1, 20 -2"},
    {"stagger with a Shift chord", {.staggerMs = 3}, "0 on 3d; 0 on 3f; 50 off 3d; 50 off 3f",
     "0 +Shift, 0 +1, 3 +2, 50 -1, 50 -2, 50 -Shift"},
    // One event per frame.
    {"frame: every event a frame after the last", {.frameMs = 17}, "0 on 3c; 1 off 3c; 2 on 3e; 3 off 3e",
     "0 +1, 17 -1, 34 +2, 51 -2"},
    {"frame: a chord one key per frame", {.frameMs = 17}, "0 on 3d; 5 off 3d", "0 +Shift, 17 +1, 34 -1, 51 -Shift"},
    // A flood builds no backlog: presses that would wait too long are dropped, releases never.
    {"flood: presses waiting past the bound are dropped", kHoldGap,
     "0 on 3c; 1 off 3c; 2 on 3c; 3 off 3c; 4 on 3c; 5 off 3c; 6 on 3c; 7 off 3c; 8 on 3c; 9 off 3c",
     "0 +1, 25 -1, 50 +1, 75 -1, 100 +1, 125 -1"},
    {"flood: a chord whose Shift is dropped drops its key", {.frameMs = 40},
     "0 on 3c; 1 off 3c; 2 on 3e; 3 off 3e; 4 on 3d; 5 off 3d",
     "0 +1, 5 -Shift, 40 -1, 80 +2, 120 -2"},
    {"flood: a dropped Shift put back drops no later key that wants none", {.frameMs = 40},
     "0 on 3d; 50 on 3e; 300 on 40; 400 off 40; 400 off 3e; 400 off 3d",
     "0 +Shift, 40 +1, 80 -Shift, 120 +2, 300 -Shift, 300 +3, 340 +Shift, 400 -3, 440 -2, 480 -1, 520 -Shift"},
    // Settings apply from the next key on.
    {"a key down at a change goes up by the hold it went down under", kHold,
     "0 on 3c; 1 set hold=0; 2 on 3e; 3 off 3c; 3 off 3e", "0 +1, 2 +2, 3 -2, 25 -1"},
    {"a new hold applies to the next key", kOff, "0 set hold=40; 0 on 3c; 1 off 3c", "0 +1, 40 -1"},
    // Release all: what waits goes at once, what would go down never does.
    {"release all lets waiting releases go at once", kHoldGap, "0 on 3d; 3 off 3d; 5 all",
     "0 +Shift, 0 +1, 5 -1, 5 -Shift"},
    {"release all drops a waiting press", kHoldGap, "0 on 3c; 40 off 3c; 45 on 3c; 50 all",
     "0 +1, 40 -1"},
    {"release all lifts held notes at once", kHoldGap, "0 on 3c; 0 on 41; 5 all",
     "0 +1, 5 -1"},
};

TEST(KeyTiming, WhatLeavesWhen) {
  for (const Case& c : kCases) {
    EXPECT_EQ(RunScript(c.settings, c.script), c.expected) << c.name;
  }
}

// A release that waited and was refused is reported, and lifted by the next release-all.
TEST(KeyTiming, ARefusedReleaseThatWaitedIsReportedAndTriedAgain) {
  Rig rig;
  rig.timing.SetSettings(kDefaultKeyTiming);
  rig.translator.Translate(0x90, 0x3c, 100);
  rig.translator.Translate(0x80, 0x3c, 0);
  EXPECT_EQ(rig.timing.WaitingCount(), 1);
  rig.output.refuse = true;
  RunUntil(rig.clock, rig.timing, milliseconds(30));
  EXPECT_TRUE(rig.timing.TakeTimedFailure());
  EXPECT_FALSE(rig.timing.TakeTimedFailure());
  EXPECT_EQ(rig.output.down, std::set<VirtualKey>{'1'});
  EXPECT_FALSE(rig.timing.ReleaseWaitingNow());
  rig.output.refuse = false;
  EXPECT_TRUE(rig.timing.ReleaseWaitingNow());
  EXPECT_EQ(rig.output.Text(), "0 +1, 30 -1");
  EXPECT_EQ(rig.timing.DroppedPresses(), 0u);
}

// Random streams of notes through the translator and the stage with the defaults: whatever
// instant a game looks at, a key that went down is seen under the modifiers of its line for
// as long as it is held (up to the hold), no key goes down again before it was up for the
// gap, and a second after the last message every key is where the messages left it.
TEST(KeyTiming, WhatAGameCanSee) {
  const std::map<VirtualKey, std::set<std::uint8_t>> allowed = {
      {'1', {0, kShiftModifier}}, {'2', {0, kShiftModifier}}, {'3', {0}}, {'4', {kCtrlModifier}}, {'A', {0}}, {'X', {0}}};
  const std::uint8_t notes[] = {0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42};
  for (int round = 0; round < 200; ++round) {
    std::mt19937 random(static_cast<unsigned>(round));
    Rig rig;
    rig.timing.SetSettings(kDefaultKeyTiming);
    std::set<std::uint8_t> sounding;
    KeyTime now{0};
    for (int step = 0; step < 60; ++step) {
      now += milliseconds(std::uniform_int_distribution<int>(0, 40)(random));
      RunUntil(rig.clock, rig.timing, now);
      const std::uint8_t note = notes[std::uniform_int_distribution<std::size_t>(0, std::size(notes) - 1)(random)];
      if (sounding.count(note) != 0) {
        rig.translator.Translate(0x80, note, 0);
        sounding.erase(note);
      } else {
        rig.translator.Translate(0x90, note, 100);
        sounding.insert(note);
      }
    }
    for (std::uint8_t note : sounding) rig.translator.Translate(0x80, note, 0);
    RunUntil(rig.clock, rig.timing, now + std::chrono::seconds(1));
    ASSERT_TRUE(rig.output.down.empty()) << "round " << round;

    const auto& events = rig.output.events;
    const KeyTime hold = milliseconds(kDefaultKeyTiming.holdMs);
    const KeyTime gap = milliseconds(kDefaultKeyTiming.gapMs);
    std::uint8_t modifiers = 0;
    std::map<VirtualKey, KeyTime> upAt;
    std::set<VirtualKey> down;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      const std::uint8_t bit = ModifierBitOf(e.key);
      // A release of a key that is up changes nothing a game can see.
      if (e.action == KeyAction::Release && down.erase(e.key) == 0) continue;
      if (e.action == KeyAction::Press) down.insert(e.key);
      if (e.action == KeyAction::Press && upAt.count(e.key) != 0) {
        ASSERT_GE(e.at - upAt[e.key], gap) << "round " << round << ": " << KeyNameOf(e.key) << " down again too soon";
      }
      if (e.action == KeyAction::Release) upAt[e.key] = e.at;
      if (bit != 0) {
        modifiers = e.action == KeyAction::Press ? (modifiers | bit) : static_cast<std::uint8_t>(modifiers & ~bit);
        continue;
      }
      if (e.action != KeyAction::Press) continue;
      ASSERT_TRUE(allowed.at(e.key).count(modifiers) != 0)
          << "round " << round << ": " << KeyNameOf(e.key) << " under modifiers " << int(modifiers);
      // Until it has been down for the hold (or goes up), no modifier changes.
      std::uint8_t later = modifiers;
      for (std::size_t j = i + 1; j < events.size() && events[j].at < e.at + hold; ++j) {
        if (events[j].key == e.key) break;
        const std::uint8_t b = ModifierBitOf(events[j].key);
        later = events[j].action == KeyAction::Press ? (later | b) : static_cast<std::uint8_t>(later & ~b);
        ASSERT_EQ(later, modifiers)
            << "round " << round << ": a modifier changed " << (events[j].at - e.at).count() << " ns after "
            << KeyNameOf(e.key) << " went down: " << rig.output.Text();
      }
    }
  }
}

// Any settings, floods included: no release is lost, so once the waits are over nothing is
// down, and presses that would wait past the bound are dropped, so nothing builds a backlog.
TEST(KeyTiming, UnderAnySettingsNothingStaysDownAndNoBacklogBuildsUp) {
  const std::uint8_t notes[] = {0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x05};
  for (int round = 0; round < 300; ++round) {
    std::mt19937 random(static_cast<unsigned>(1000 + round));
    auto any = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    const KeyTimingSettings settings{
        .holdMs = any(60), .gapMs = any(60), .leadMs = any(30), .staggerMs = any(10), .frameMs = any(3) == 0 ? any(40) : 0};
    Rig rig;
    rig.timing.SetSettings(settings);
    std::set<std::uint8_t> sounding;
    KeyTime now{0};
    for (int step = 0; step < 80; ++step) {
      now += milliseconds(any(3) == 0 ? any(50) : 0);  // bursts and pauses
      RunUntil(rig.clock, rig.timing, now);
      const std::uint8_t note = notes[std::uniform_int_distribution<std::size_t>(0, std::size(notes) - 1)(random)];
      if (note == 0x05) {
        rig.translator.Translate(0xC0, note, 0);
      } else if (sounding.count(note) != 0) {
        rig.translator.Translate(0x80, note, 0);
        sounding.erase(note);
      } else {
        rig.translator.Translate(0x90, note, 100);
        sounding.insert(note);
      }
    }
    for (std::uint8_t note : sounding) rig.translator.Translate(0x80, note, 0);
    RunUntil(rig.clock, rig.timing, now + std::chrono::seconds(1));
    ASSERT_TRUE(rig.output.down.empty()) << "round " << round << ": " << rig.output.Text();
    ASSERT_EQ(rig.timing.WaitingCount(), 0) << "round " << round;
    for (const auto& e : rig.output.events) {
      ASSERT_LE(e.at, now + milliseconds(400)) << "round " << round << ": a key left long after the last message";
    }
  }
}

}  // namespace
}  // namespace vemo
