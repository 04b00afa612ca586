// SPDX-License-Identifier: GPL-3.0-or-later
// The translator with the richer map: chords with modifiers, named keys, notes apart from
// controllers, a cc line holding its key (the sustain pedal as Space), channels; and that no
// modifier leaks into another note's key and nothing stays down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/key_chord.h"
#include "core/key_translator.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using Outcome = TranslateResult::Outcome;
using test::RecordingKeyOutput;

const char* NameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ignored: return "Ignored";
    case Outcome::NotMapped: return "NotMapped";
    case Outcome::NoKey: return "NoKey";
    case Outcome::Pressed: return "Pressed";
    case Outcome::Released: return "Released";
    case Outcome::Tapped: return "Tapped";
    case Outcome::StillHeld: return "StillHeld";
    case Outcome::SendFailed: return "SendFailed";
    case Outcome::Withheld: return "Withheld";
    case Outcome::Action: return "Action";
    case Outcome::ActionDone: return "ActionDone";
  }
  return "?";
}

// "a|b" -> "a" CR LF "b"
std::u16string MapText(const std::string& lines) {
  std::u16string text;
  for (char c : lines) {
    if (c == '|') {
      text += u"\r\n";
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  return text;
}

// What a window on a US layout receives as characters from the recorded keystrokes: a digit
// or letter with Shift down is its shifted character; a key with Ctrl, Alt or Win down is
// shown as "<Ctrl+C>"; other keys as "<Space>".
std::string Characters(const std::string& typed) {
  static const std::string kShiftedDigits = ")!@#$%^&*(";
  std::istringstream in(typed);
  std::set<std::string> modifiers;
  std::string out;
  std::string token;
  while (in >> token) {
    const bool press = token[0] == '+';
    const std::string key = token.substr(1);
    if (key == "Shift" || key == "Ctrl" || key == "Alt" || key == "Win") {
      if (press) {
        modifiers.insert(key);
      } else {
        modifiers.erase(key);
      }
      continue;
    }
    if (!press) continue;
    const bool shift = modifiers.count("Shift") != 0;
    if (modifiers.size() > (shift ? 1u : 0u)) {
      std::string chord;
      for (const std::string& m : modifiers) chord += m + "+";
      out += "<" + chord + key + ">";
    } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
      out += shift ? kShiftedDigits[static_cast<std::size_t>(key[0] - '0')] : key[0];
    } else if (key.size() == 1) {
      out += shift ? key[0] : static_cast<char>(key[0] - 'A' + 'a');
    } else {
      out += "<" + (shift ? "Shift+" + key : key) + ">";
    }
  }
  return out;
}

// Steps: a message in hex ("90 24 64"), "map ..." (| for CR LF), "all" (ReleaseAll),
// "withhold"/"send", "refuse" / "refuse 2nd" (the output refuses the next / the one after).
std::string RunScript(KeyTranslator& translator, RecordingKeyOutput& output, const std::vector<std::string>& steps) {
  std::string outcomes;
  for (const std::string& step : steps) {
    if (step.rfind("map ", 0) == 0) {
      translator.ApplyKeyMap(MapText(step.substr(4)));
    } else if (step == "all") {
      translator.ReleaseAll();
    } else if (step == "refuse") {
      output.RefuseNext(1);
    } else if (step == "refuse 2nd") {
      output.RefuseNext(1, 1);
    } else if (step == "withhold" || step == "send") {
      translator.WithholdPresses(step == "withhold");
    } else {
      std::istringstream in(step);
      unsigned status = 0, first = 0, second = 0;
      in >> std::hex >> status >> first >> second;
      EXPECT_FALSE(in.fail()) << "bad step " << step;
      const TranslateResult r = translator.Translate(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(first),
                                                     static_cast<std::uint8_t>(second));
      if (!outcomes.empty()) outcomes += ' ';
      outcomes += NameOf(r.outcome);
    }
  }
  return outcomes;
}

// A piece of the Roblox / virtual-piano layout: C4 "1", C#4 "+1" (types "!"), D4 "2",
// D#4 "+2", E4 "3"; the sustain pedal as Space.
const char* const kRoblox = "3c=1|3d=+1|3e=2|3f=+2|40=3|cc40={Space}";

TEST(KeyChords, Sequences) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string outcomes;
    std::string typed;
    std::string characters;  // as a US-layout window reads the keystrokes
  };
  const Case cases[] = {
      // A natural and its Shift-sharp on one physical key, overlapping in every order.
      {"C, C#, C up, C# up", {"90 3c 64", "90 3d 64", "80 3c 00", "80 3d 00"}, "Pressed Pressed StillHeld Released",
       "+1 -1 +Shift +1 -1 -Shift", "1!"},
      {"C, C#, C# up, C up", {"90 3c 64", "90 3d 64", "80 3d 00", "80 3c 00"}, "Pressed Pressed StillHeld Released",
       "+1 -1 +Shift +1 -Shift -1", "1!"},
      {"C#, C, C# up, C up", {"90 3d 64", "90 3c 64", "80 3d 00", "80 3c 00"}, "Pressed Pressed StillHeld Released",
       "+Shift +1 -1 -Shift +1 +Shift -Shift -1", "!1"},
      {"C#, C, C up, C# up", {"90 3d 64", "90 3c 64", "80 3c 00", "80 3d 00"}, "Pressed Pressed StillHeld Released",
       "+Shift +1 -1 -Shift +1 +Shift -1 -Shift", "!1"},
      {"C# twice in a row", {"90 3d 64", "80 3d 00", "90 3d 64", "80 3d 00"}, "Pressed Released Pressed Released",
       "+Shift +1 -1 -Shift +Shift +1 -1 -Shift", "!!"},
      {"C# sounding again ends its holding", {"90 3d 64", "90 3d 64", "80 3d 00"}, "Pressed Pressed Released",
       "+Shift +1 -1 -Shift +Shift +1 -1 -Shift", "!!"},
      // No Shift leaks into a plain key pressed while a Shift chord sounds, nor out of it.
      {"D while C# sounds", {"90 3d 64", "90 3e 64", "80 3e 00", "80 3d 00"}, "Pressed Pressed Released Released",
       "+Shift +1 -Shift +2 +Shift -2 -1 -Shift", "!2"},
      {"C# and D# share Shift", {"90 3d 64", "90 3f 64", "80 3d 00", "90 40 64", "80 3f 00", "80 40 00"},
       "Pressed Pressed Released Pressed Released Released",
       "+Shift +1 +2 -1 -Shift +3 +Shift -2 -Shift -3", "!@3"},
      {"two plain notes on one key press it again, as always", {"map 3c=1|3e=1", "90 3c 64", "90 3e 64",
       "80 3c 00", "80 3e 00"}, "Pressed Pressed StillHeld Released", "+1 +1 -1", "11"},
      // The sustain pedal holds Space from 64 up, lets go below.
      {"pedal holds Space", {"b0 40 7f", "b0 40 70", "90 3c 64", "80 3c 00", "b0 40 3f", "b0 40 00"},
       "Pressed StillHeld Pressed Released Released Released", "+Space +1 -1 -Space", "<Space>1"},
      {"pedal on its own channel line", {"map cc40/2={Space}", "b0 40 7f", "b1 40 7f", "b1 40 00"},
       "NotMapped Pressed Released", "+Space -Space", "<Space>"},
      {"pedal down twice, one release", {"b0 40 40", "b0 40 7f", "b0 40 00"}, "Pressed StillHeld Released",
       "+Space -Space", "<Space>"},
      {"pedal let go after a map edit", {"b0 40 7f", "map 40=p", "b0 40 00", "b0 40 7f"}, "Pressed Released Tapped",
       "+Space -Space +P -P", "<Space>p"},
      {"pedal on two channels", {"b0 40 7f", "b3 40 7f", "b0 40 00", "b3 40 00"},
       "Pressed Pressed StillHeld Released", "+Space +Space -Space", "<Space><Space>"},
      // Notes apart from controllers.
      {"40=p still taps on every CC 64", {"map 40=p", "b0 40 7f", "b0 40 00"}, "Tapped Tapped", "+P -P +P -P", "pp"},
      {"n40 is not fired by CC 64", {"map n40=a", "b0 40 7f", "90 40 64", "80 40 00"},
       "NotMapped Pressed Released", "+A -A", "a"},
      {"note line and pedal line on 40", {"map n40=a|cc40={Space}|40=p", "b0 40 7f", "90 40 64", "c0 40 00",
       "80 40 00", "b0 40 00"}, "Pressed Pressed Tapped Released Released", "+Space +A +P -P -A -Space", "<Space>ap"},
      {"program change line", {"map pc05=^c", "c0 05 00", "c0 06 00"}, "Tapped NotMapped", "+Ctrl +C -C -Ctrl", "<Ctrl+C>"},
      {"channel lines", {"map 43=a|43/2=b|n43/3=+c", "90 43 64", "91 43 64", "92 43 64", "b1 43 7f", "b2 43 7f"},
       "Pressed Pressed Pressed Tapped Tapped",
       // the taps type keys that notes hold: each is let up and typed again, without Shift
       "+A +B +Shift +C -B -Shift +B +Shift -A -Shift +A +Shift", "abCba"},
      // Taps with modifiers lift and restore others' modifiers.
      {"plain tap while C# sounds", {"map 3d=+1|pc05=a", "90 3d 64", "c0 05 00", "80 3d 00"}, "Pressed Tapped Released",
       "+Shift +1 -Shift +A -A +Shift -1 -Shift", "!a"},
      {"Ctrl chord tap while C# sounds", {"map 3d=+1|pc05=^{Delete}", "90 3d 64", "c0 05 00", "80 3d 00"},
       "Pressed Tapped Released", "+Shift +1 -Shift +Ctrl +Delete -Delete -Ctrl +Shift -1 -Shift", "!<Ctrl+Delete>"},
      {"Shift chord tap while C# sounds keeps its Shift", {"map 3d=+1|pc05=+{F5}", "90 3d 64", "c0 05 00", "80 3d 00"},
       "Pressed Tapped Released", "+Shift +1 +F5 -F5 -1 -Shift", "!<Shift+F5>"},
      {"modifier sets: Ctrl+Shift then Shift", {"map 3c=^+a|3e=+b", "90 3c 64", "90 3e 64", "80 3c 00", "80 3e 00"},
       "Pressed Pressed Released Released", "+Shift +Ctrl +A -Ctrl +B +Ctrl -A -Ctrl -B -Shift", "<Ctrl+Shift+A>B"},
      // Named keys.
      {"named keys", {"map 3c={Left}|3e=#{F12}|40={numpad5}", "90 3c 64", "90 3e 64", "90 40 64", "all"},
       "Pressed Pressed Pressed", "+Left +Win +F12 -Win +Numpad5 +Win -Left -Numpad5 -F12 -Win",
       "<Left><Win+F12><Numpad5>"},
      {"values naming no key", {"map 3c={Spcae}|3e=+|40=!x", "90 3c 64", "90 3e 64", "90 40 64"},
       "NoKey NoKey NoKey", "", ""},
      // Nothing stays down.
      {"release all lifts keys and modifiers", {"90 3d 64", "90 3c 64", "b0 40 7f", "all", "80 3d 00", "b0 40 00"},
       "Pressed Pressed Pressed Released Released",
       "+Shift +1 -1 -Shift +1 +Shift -Shift +Space +Shift -Space -1 -Shift -1 -Shift", "!1<Space>"},
      {"withheld chord sends nothing", {"withhold", "90 3d 64", "b0 40 7f", "send", "80 3d 00", "b0 40 00"},
       "Withheld Withheld Released Released", "-1 -Shift", ""},
      {"release of a chord while withheld", {"90 3d 64", "withhold", "80 3d 00"}, "Pressed Released",
       "+Shift +1 -1 -Shift", "!"},
      // The output refuses.
      {"refused key: its Shift goes back up", {"refuse 2nd", "90 3d 64", "80 3d 00"}, "SendFailed Released",
       "+Shift -Shift -1 -Shift", ""},
      {"refused Shift: no key", {"refuse", "90 3d 64"}, "SendFailed", "", ""},
  };
  for (const Case& c : cases) {
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(MapText(kRoblox));
    EXPECT_EQ(RunScript(translator, output, c.steps), c.outcomes) << c.name;
    EXPECT_EQ(output.Typed(), c.typed) << c.name;
    EXPECT_EQ(Characters(output.Typed()), c.characters) << c.name;
    translator.ReleaseAll();
    EXPECT_EQ(output.DownKeys(), "") << c.name;
  }
}

TEST(KeyChords, ResultCarriesTheChord) {
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(MapText("3d=+1|cc40={space}|44={Spcae}"));
  TranslateResult r = translator.Translate(0x90, 0x3D, 0x64);
  EXPECT_EQ(r.outcome, Outcome::Pressed);
  EXPECT_EQ(r.keyText, u"3D");
  EXPECT_EQ(r.value, u"+1");
  EXPECT_EQ(r.key, '1');
  EXPECT_EQ(r.modifiers, kShiftModifier);
  EXPECT_EQ(KeyChordText(r.Chord()), "Shift+1");
  EXPECT_EQ(translator.HeldKeyCount(), 2);  // Shift and 1

  r = translator.Translate(0x80, 0x3D, 0);
  EXPECT_EQ(r.outcome, Outcome::Released);
  EXPECT_EQ(r.Chord(), (KeyChord{kShiftModifier, '1'}));
  EXPECT_EQ(r.value, u"");  // what the note pressed: the map is not asked

  r = translator.Translate(0xB0, 0x40, 0x7F);
  EXPECT_EQ(r.outcome, Outcome::Pressed);
  EXPECT_EQ(r.keyText, u"40");
  EXPECT_EQ(r.value, u"{SPACE}");
  EXPECT_EQ(r.Chord(), (KeyChord{0, 0x20}));
  r = translator.Translate(0xB0, 0x40, 0x7F);
  EXPECT_EQ(r.outcome, Outcome::StillHeld);
  EXPECT_EQ(r.key, 0x20);
  EXPECT_EQ(translator.HeldKeyCount(), 1);

  r = translator.Translate(0x90, 0x44, 0x64);
  EXPECT_EQ(r.outcome, Outcome::NoKey);
  EXPECT_EQ(r.value, u"{SPCAE}");
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(output.Typed(), "+Shift +1 -1 -Shift +Space");
}

// Random streams of notes, controllers and program changes through maps full of chords: every
// key pressed goes down with exactly its chord's modifiers down, and nothing stays down once
// every note and controller has let go, or after ReleaseAll.
class ChordStreams : public testing::Test {
 protected:
  // Records, for every press of a key that is no modifier, the modifiers down at that moment.
  class ModifierCheckingOutput final : public KeyOutput {
   public:
    bool Send(VirtualKey key, KeyAction action) override {
      if (!IsSendableKey(key)) ADD_FAILURE() << "not sendable: " << key;
      if (refuse_ > 0 && --refuse_ == 0) return false;
      const bool press = action == KeyAction::Press;
      std::uint8_t bit = 0;
      for (std::uint8_t b : {kShiftModifier, kCtrlModifier, kAltModifier, kWinModifier}) {
        if (ModifierKey(b) == key) bit = b;
      }
      if (bit != 0) {
        modifiersDown_ = static_cast<std::uint8_t>(press ? modifiersDown_ | bit : modifiersDown_ & ~bit);
      } else if (press) {
        lastPress_ = {modifiersDown_, key};
      }
      if (press) {
        down_.insert(key);
      } else {
        down_.erase(key);
      }
      return true;
    }
    bool Working() const override { return true; }
    std::string Name() const override { return "modifier check"; }
    std::string LastError() const override { return {}; }

    void RefuseSoon(int after) { refuse_ = after; }
    KeyChord TakeLastPress() { return std::exchange(lastPress_, KeyChord{}); }
    std::set<VirtualKey> down_;

   private:
    std::uint8_t modifiersDown_ = 0;
    KeyChord lastPress_;
    int refuse_ = 0;
  };

  const std::vector<std::string> maps_ = {
      kRoblox,
      "40=+a|41=a|42=^a|43=+b|44=!{b}|45=#c|46=+^!#d|47={Space}|cc40={Space}|cc41=+{Left}|pc01=^1",
      "n40=+1|cc40=1|40=+2|41/1=2|41=+2|n42/2=^3|cc42/1=+3|43=3|44=+3|45=^{F1}|46=+{F1}|47={F1}",
      "40=a|41=b|42=c",
  };

  void Play(std::mt19937& rng, KeyTranslator& translator, ModifierCheckingOutput& output, bool refuse) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int length = pick(1, 150);
    for (int i = 0; i < length; ++i) {
      const int action = pick(0, 29);
      if (action == 0) {
        translator.ApplyKeyMap(MapText(maps_[static_cast<std::size_t>(pick(0, static_cast<int>(maps_.size()) - 1))]));
        continue;
      }
      if (action == 1 && refuse) {
        output.RefuseSoon(pick(1, 4));
        continue;
      }
      const auto channel = static_cast<std::uint8_t>(pick(0, 2));
      const auto data = static_cast<std::uint8_t>(pick(0x3C, 0x47));
      std::uint8_t status = 0;
      std::uint8_t value = 0;
      switch (pick(0, 5)) {
        case 0: case 1: status = 0x90; value = static_cast<std::uint8_t>(pick(1, 127)); break;
        case 2: status = static_cast<std::uint8_t>(pick(0, 1) == 0 ? 0x80 : 0x90); break;
        case 3: case 4: status = 0xB0; value = static_cast<std::uint8_t>(pick(0, 127)); break;
        default: status = 0xC0; break;
      }
      const TranslateResult r = translator.Translate(static_cast<std::uint8_t>(status | channel), data, value);
      const KeyChord pressed = output.TakeLastPress();
      if (r.outcome == Outcome::Pressed || r.outcome == Outcome::Tapped) {
        ASSERT_EQ(pressed, r.Chord()) << "message " << int{status} << " " << int{data} << " " << int{value};
      }
    }
  }
};

TEST_F(ChordStreams, EveryKeyGoesDownWithItsOwnModifiersAndNothingStaysDown) {
  std::mt19937 rng(1961);
  for (int round = 0; round < 400; ++round) {
    ModifierCheckingOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(MapText(maps_[static_cast<std::size_t>(round) % maps_.size()]));
    const bool refuse = round % 3 == 2;
    Play(rng, translator, output, refuse);
    if (HasFatalFailure()) return;
    if (round % 2 == 0 && !refuse) {
      // Every note ends and every controller goes below 64, after a last map edit.
      translator.ApplyKeyMap(MapText(maps_[static_cast<std::size_t>(round / 2) % maps_.size()]));
      for (int channel = 0; channel < 3; ++channel) {
        for (int data = 0x3C; data <= 0x47; ++data) {
          translator.Translate(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(data), 0);
          translator.Translate(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(data), 0);
        }
      }
      ASSERT_EQ(translator.HeldKeyCount(), 0) << "round " << round;
      ASSERT_TRUE(output.down_.empty()) << "round " << round;
    }
    output.RefuseSoon(0);
    EXPECT_TRUE(translator.ReleaseAll());
    ASSERT_EQ(translator.HeldKeyCount(), 0) << "round " << round;
    ASSERT_TRUE(output.down_.empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace vemo
