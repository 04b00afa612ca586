// SPDX-License-Identifier: GPL-3.0-or-later
// The translator's press / release / tap decisions, its bookkeeping of held keys, and the
// invariant that no key stays down once every note has ended or after ReleaseAll.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Runs a script against a translator with the default map. Steps: "90 43 64" (a message in
// hex), "map 43=a|44=s" (a new map text, | for CR LF), "free" (FreeKeyMap), "all"
// (ReleaseAll), "refuse" (the output refuses the next keystroke), "refuse 2nd" (it refuses
// the one after the next), "withhold" and "send" (presses withheld or sent from now on).
// Returns the outcomes of the messages, joined by spaces.
std::string RunScript(KeyTranslator& translator, RecordingKeyOutput& output,
                const std::vector<std::string>& steps) {
  std::string outcomes;
  for (const std::string& step : steps) {
    if (step.rfind("map ", 0) == 0) {
      translator.ApplyKeyMap(MapText(step.substr(4)));
    } else if (step == "free") {
      translator.FreeKeyMap();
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
      const TranslateResult r = translator.Translate(static_cast<std::uint8_t>(status),
                                                     static_cast<std::uint8_t>(first),
                                                     static_cast<std::uint8_t>(second));
      if (!outcomes.empty()) outcomes += ' ';
      outcomes += NameOf(r.outcome);
    }
  }
  return outcomes;
}

TEST(KeyTranslator, Decisions) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string outcomes;
    std::string typed;
    std::string down;  // keys down at the end
  };
  const Case cases[] = {
      // Notes.
      {"note-on presses, note-off releases", {"90 43 64", "80 43 00"}, "Pressed Released",
       "+A -A", ""},
      {"note-off on channel 2 releases", {"91 43 64", "81 43 40"}, "Pressed Released",
       "+A -A", ""},
      {"note-on velocity 0 releases", {"90 43 64", "90 43 00"}, "Pressed Released", "+A -A", ""},
      {"note-off channel 16", {"9F 43 01", "8F 43 00"}, "Pressed Released", "+A -A", ""},
      {"lower-case keys of the default map", {"90 4A 64", "90 1F 64"}, "Pressed Pressed",
       "+K +E", "E K"},
      {"digit keys", {"90 61 64", "80 61 00", "90 62 64"}, "Pressed Released Pressed",
       "+1 -1 +2", "2"},
      {"not mapped", {"90 30 64", "80 30 00"}, "NotMapped NotMapped", "", ""},
      {"value naming no key", {"map 43=!", "90 43 64", "80 43 00"}, "NoKey NoKey", "", ""},
      {"empty map", {"map ", "90 43 64"}, "NotMapped", "", ""},
      {"freed map", {"free", "90 43 64"}, "NotMapped", "", ""},
      {"release of a note never pressed", {"80 43 00"}, "Released", "-A", ""},
      {"same note on twice: the first holding ends", {"90 43 64", "90 43 64", "80 43 00"},
       "Pressed Pressed Released", "+A -A +A -A", ""},
      {"same note on other channels is another note", {"90 43 64", "91 43 64", "80 43 00"},
       "Pressed Pressed StillHeld", "+A +A", "A"},
      // Several notes on one key: it goes up with the last of them.
      {"two notes, one key", {"90 52 64", "90 53 64", "80 52 00", "80 53 00"},
       "Pressed Pressed StillHeld Released", "+C +C -C", ""},
      {"two notes, one key, other order", {"90 52 64", "90 53 64", "80 53 00", "80 52 00"},
       "Pressed Pressed StillHeld Released", "+C +C -C", ""},
      {"unpressed note does not lift a held key", {"map 43=a|44=a", "90 43 64", "80 44 00",
       "80 43 00"}, "Pressed StillHeld Released", "+A -A", ""},
      // The map changes while a note sounds.
      {"release lifts what the note pressed", {"90 43 64", "map 43=b", "80 43 00"},
       "Pressed Released", "+A -A", ""},
      {"release lifts it with the map freed", {"90 43 64", "free", "80 43 00"},
       "Pressed Released", "+A -A", ""},
      {"note pressed nothing: release looks up", {"map 44=s", "90 43 64", "map 43=a",
       "80 43 00"}, "NotMapped Released", "-A", ""},
      {"new map, new note, old holding", {"90 43 64", "map 44=a", "90 44 64", "80 43 00",
       "80 44 00"}, "Pressed Pressed StillHeld Released", "+A +A -A", ""},
      // Messages without a release of their own: a whole keystroke.
      {"control change taps, down and up", {"map 40=p", "B0 40 7F", "B0 40 00"}, "Tapped Tapped",
       "+P -P +P -P", ""},
      {"program change", {"C0 43 00"}, "Tapped", "+A -A", ""},
      {"channel pressure", {"D3 43 00"}, "Tapped", "+A -A", ""},
      {"poly pressure", {"A0 43 10"}, "Tapped", "+A -A", ""},
      {"pitch bend", {"E0 43 40"}, "Tapped", "+A -A", ""},
      {"system-exclusive looks up 00", {"map 00=x", "F0 00 00"}, "Tapped", "+X -X", ""},
      {"system-exclusive ignores its data", {"map 00=x|43=a", "F0 43 00"}, "Tapped", "+X -X",
       ""},
      {"other system messages", {"map 00=x|43=a", "FA 00 00", "F2 43 00"}, "Tapped Tapped",
       "+X -X +A -A", ""},
      {"clock and sensing never looked up", {"map 00=x|43=a", "F8 43 00", "FE 00 00"},
       "Ignored Ignored", "", ""},
      {"tap on a key a note holds", {"90 43 64", "B0 43 7F", "80 43 00"},
       "Pressed Tapped Released", "+A +A -A", ""},
      // ReleaseAll.
      {"release all", {"90 43 64", "90 44 64", "90 52 64", "90 53 64", "all"},
       "Pressed Pressed Pressed Pressed", "+A +S +C +C -A -C -S", ""},
      {"note-off after release all", {"90 43 64", "all", "80 43 00"}, "Pressed Released",
       "+A -A -A", ""},
      // The output refuses.
      {"refused press holds nothing", {"refuse", "90 43 64", "80 43 00"}, "SendFailed Released",
       "-A", ""},
      {"refused release is retried by release all", {"90 43 64", "refuse", "80 43 00", "all"},
       "Pressed SendFailed", "+A -A", ""},
      {"refused release of a tap", {"refuse 2nd", "B0 43 7F", "all"}, "SendFailed", "+A -A", ""},
      {"refused press of a tap sends no release", {"refuse", "B0 43 7F"}, "SendFailed", "", ""},
      // Presses withheld (vemo's own window has the focus); releases still go out.
      {"withheld note and tap send nothing", {"withhold", "90 43 64", "B0 44 7F", "C0 45 00"},
       "Withheld Withheld Withheld", "", ""},
      {"withheld note: its release is harmless", {"withhold", "90 43 64", "send", "80 43 00"},
       "Withheld Released", "-A", ""},
      {"a key held before is still released", {"90 43 64", "withhold", "80 43 00"},
       "Pressed Released", "+A -A", ""},
      {"a held key goes up with its last note", {"90 52 64", "withhold", "90 53 64", "80 52 00"},
       "Pressed Withheld Released", "+C -C", ""},
      {"a note sounding again while withheld ends its holding",
       {"90 43 64", "withhold", "90 43 64", "80 43 00"}, "Pressed Withheld Released", "+A -A -A", ""},
      {"release all while withheld", {"90 43 64", "withhold", "all"}, "Pressed", "+A -A", ""},
      {"sent again once the focus has gone", {"withhold", "90 43 64", "send", "90 43 64"},
       "Withheld Pressed", "+A", "A"},
      {"unmapped stays unmapped", {"withhold", "90 30 64"}, "NotMapped", "", ""},
  };
  for (const Case& c : cases) {
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(DefaultKeyMapText());
    EXPECT_EQ(RunScript(translator, output, c.steps), c.outcomes) << c.name;
    EXPECT_EQ(output.Typed(), c.typed) << c.name;
    EXPECT_EQ(output.DownKeys(), c.down) << c.name;
  }
}

// A value is copied into each message's result: only its beginning, so that a long line costs
// no more per message than a short one.
TEST(KeyTranslator, TheResultKeepsOnlyTheBeginningOfALongValue) {
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"43=q" + std::u16string(1 << 20, u'x') + u"\r\n44=!" + std::u16string(1 << 20, u'y'));

  TranslateResult r = translator.Translate(0x90, 0x43, 0x64);
  EXPECT_EQ(r.outcome, Outcome::Pressed);
  EXPECT_EQ(r.value, u"Q" + std::u16string(kResultValueLength - 1, u'X'));
  EXPECT_EQ(r.key, u'Q');
  r = translator.Translate(0x90, 0x44, 0x64);
  EXPECT_EQ(r.outcome, Outcome::NoKey);
  EXPECT_EQ(r.value, u"!" + std::u16string(kResultValueLength - 1, u'Y'));
  EXPECT_EQ(output.Typed(), "+Q");
}

TEST(KeyTranslator, ResultCarriesKeyTextValueAndKey) {
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(MapText("43=abc|0a=!"));

  TranslateResult r = translator.Translate(0x90, 0x43, 0x64);
  EXPECT_EQ(r.outcome, Outcome::Pressed);
  EXPECT_EQ(r.keyText, u"43");
  EXPECT_EQ(r.value, u"ABC");
  EXPECT_EQ(r.key, 0x41);
  EXPECT_EQ(translator.HeldKeyCount(), 1);

  r = translator.Translate(0x90, 10, 0x64);
  EXPECT_EQ(r.outcome, Outcome::NoKey);
  EXPECT_EQ(r.keyText, u"0A");
  EXPECT_EQ(r.value, u"!");
  EXPECT_EQ(r.key, 0);

  r = translator.Translate(0x80, 0x44, 0);
  EXPECT_EQ(r.outcome, Outcome::NotMapped);
  EXPECT_EQ(r.keyText, u"44");
  EXPECT_EQ(r.value, u"");

  r = translator.Translate(0xF8, 0x43, 0);
  EXPECT_EQ(r.outcome, Outcome::Ignored);
  EXPECT_EQ(r.keyText, u"");

  output.RefuseNext();
  r = translator.Translate(0x80, 0x43, 0);
  EXPECT_EQ(r.outcome, Outcome::SendFailed);
  EXPECT_EQ(r.key, 0x41);
  EXPECT_EQ(translator.HeldKeyCount(), 0);
  EXPECT_EQ(output.LastError(), RecordingKeyOutput::kRefusedText);
}

TEST(KeyTranslator, SendKey) {
  struct Case {
    std::u16string value;
    bool release;
    bool sent;
    std::string typed;
  };
  const Case cases[] = {
      {u"", false, false, ""},   {u"a", false, true, "+A"}, {u"A", true, true, "-A"},
      {u"1x", false, true, "+1"}, {u"!", false, false, ""}, {u"\u00E4", false, false, ""},
  };
  for (const Case& c : cases) {
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    EXPECT_EQ(translator.SendKey(c.value, c.release), c.sent) << testing::PrintToString(c.value);
    EXPECT_EQ(output.Typed(), c.typed) << testing::PrintToString(c.value);
  }

  // A key pressed this way is not left down by ReleaseAll.
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.SendKey(u"q", false);
  EXPECT_TRUE(translator.ReleaseAll());
  EXPECT_EQ(output.Typed(), "+Q -Q");
  output.RefuseNext();
  EXPECT_FALSE(translator.SendKey(u"q", false));
}

TEST(KeyTranslator, ReleaseAllReportsRefusalAndRetriesLater) {
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(DefaultKeyMapText());
  translator.Translate(0x90, 0x43, 0x64);
  translator.Translate(0x90, 0x44, 0x64);
  EXPECT_EQ(translator.HeldKeyCount(), 2);
  output.RefuseAll();
  EXPECT_FALSE(translator.ReleaseAll());
  EXPECT_EQ(translator.HeldKeyCount(), 0);
  EXPECT_EQ(output.DownKeys(), "A S");
  output.RefuseAll(false);
  EXPECT_TRUE(translator.ReleaseAll());
  EXPECT_EQ(output.DownKeys(), "");
  EXPECT_TRUE(translator.ReleaseAll());  // nothing left to do
  EXPECT_EQ(output.Typed(), "+A +S -A -S");
}

// Random message streams with map edits: once every sounding note has ended, or after
// ReleaseAll, no key is down.
class RandomStreams : public testing::Test {
 protected:
  struct Message {
    std::uint8_t status, first, second;
  };

  // Maps that make notes share keys, leave notes unmapped and move keys around.
  const std::vector<std::u16string> maps_ = {
      DefaultKeyMapText(),
      MapText("40=a|41=a|42=b|43=b|44=c|45=d|46=e|47=f"),
      MapText("40=z|41=y|42=x|43=w|44=v|45=u|46=t|47=s"),
      MapText("40=1|42=2|44=3|46=4"),
      MapText("41=a|41=b|43=!|45= q|47=m"),
      u"",
  };

  Message RandomMessage(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) {
      return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    const std::uint8_t channel = pick(0, 2);
    const std::uint8_t note = pick(0x40, 0x47);  // few notes: many collisions on keys
    switch (pick(0, 9)) {
      case 0: case 1: case 2: case 3:
        return {static_cast<std::uint8_t>(0x90 | channel), note, pick(1, 127)};
      case 4: case 5:
        return {static_cast<std::uint8_t>(0x80 | channel), note, pick(0, 127)};
      case 6:
        return {static_cast<std::uint8_t>(0x90 | channel), note, 0};
      case 7:
        return {static_cast<std::uint8_t>(pick(0xA, 0xE) << 4 | channel), note, pick(0, 127)};
      case 8:
        return {0xF0, 0, 0};
      default:
        return {pick(0xF1, 0xFF), note, 0};
    }
  }

  // Plays a random stream; returns the notes still sounding (as the player sees them).
  std::set<std::pair<int, int>> Play(std::mt19937& rng, KeyTranslator& translator,
                                     RecordingKeyOutput* refusing) {
    std::set<std::pair<int, int>> sounding;
    const int length = std::uniform_int_distribution<int>(1, 120)(rng);
    for (int i = 0; i < length; ++i) {
      const int action = std::uniform_int_distribution<int>(0, 19)(rng);
      if (action == 0) {
        translator.ApplyKeyMap(maps_[std::uniform_int_distribution<std::size_t>(
            0, maps_.size() - 1)(rng)]);
        continue;
      }
      if (action == 1 && refusing != nullptr) {
        refusing->RefuseNext(1, std::uniform_int_distribution<int>(0, 2)(rng));
        continue;
      }
      const Message m = RandomMessage(rng);
      translator.Translate(m.status, m.first, m.second);
      const int type = m.status & 0xF0;
      const std::pair<int, int> note{m.status & 0x0F, m.first};
      if (type == 0x90 && m.second > 0) sounding.insert(note);
      if (type == 0x80 || (type == 0x90 && m.second == 0)) sounding.erase(note);
    }
    return sounding;
  }
};

TEST_F(RandomStreams, NoKeyDownOnceEveryNoteHasEnded) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(DefaultKeyMapText());
    const std::set<std::pair<int, int>> sounding = Play(rng, translator, nullptr);
    // End the sounding notes in a random order and style, with a last map edit between.
    std::vector<std::pair<int, int>> ending(sounding.begin(), sounding.end());
    std::shuffle(ending.begin(), ending.end(), rng);
    translator.ApplyKeyMap(maps_[static_cast<std::size_t>(round) % maps_.size()]);
    for (const auto& [channel, note] : ending) {
      const bool noteOnZero = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
      translator.Translate(static_cast<std::uint8_t>((noteOnZero ? 0x90 : 0x80) | channel),
                           static_cast<std::uint8_t>(note), 0);
    }
    ASSERT_EQ(output.DownKeys(), "") << "round " << round << ": " << output.Typed();
    ASSERT_EQ(translator.HeldKeyCount(), 0) << "round " << round;
  }
}

TEST_F(RandomStreams, NoKeyDownAfterReleaseAll) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(DefaultKeyMapText());
    const bool refuse = round % 2 == 1;  // with keystrokes refused now and then
    Play(rng, translator, refuse ? &output : nullptr);
    output.RefuseNext(0);
    EXPECT_TRUE(translator.ReleaseAll()) << "round " << round;
    ASSERT_EQ(output.DownKeys(), "") << "round " << round << ": " << output.Typed();
    ASSERT_EQ(translator.HeldKeyCount(), 0) << "round " << round;
  }
}

TEST(RecordingKeyOutput, RecordsRefusesAndTracksKeysDown) {
  RecordingKeyOutput output;
  EXPECT_TRUE(output.Send(0x41, KeyAction::Press));
  EXPECT_TRUE(output.Send(0x10, KeyAction::Press));
  output.RefuseNext(1, 1);
  EXPECT_TRUE(output.Send(0x41, KeyAction::Release));
  EXPECT_FALSE(output.Send(0x10, KeyAction::Release));
  EXPECT_TRUE(output.Send(0x31, KeyAction::Press));
  EXPECT_EQ(output.Typed(), "+A +0x10 -A +1");
  EXPECT_EQ(output.DownKeys(), "0x10 1");
  EXPECT_TRUE(output.IsDown(0x31));
  EXPECT_FALSE(output.IsDown(0x41));
  EXPECT_EQ(output.Attempts(), 5);
  EXPECT_EQ(output.Refused(), 1);
  EXPECT_EQ(output.LastError(), "");
  output.ClearTyped();
  EXPECT_EQ(output.Typed(), "");
  EXPECT_TRUE(output.AnyDown());
}

}  // namespace
}  // namespace vemo
