// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_translator.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using Problem = KeyMapLineDiagnostic::Problem;

// Both halves of a setting line ignore letter case, and a value may carry a plus sign:
// "@lead=+1000" reads as 1000. The "43=a" entry in the middle must not stop the settings below it
// from being read.
TEST(KeyMapSettings, ReadsEachSettingInAnyCaseWithSpacesAroundIt) {
  KeyMapSettings expected;
  expected.transpose = -12;
  expected.fold = true;
  expected.sharps = SharpsRule::Nearest;
  expected.holdMs = 40;
  expected.gapMs = 0;
  expected.leadMs = 1000;
  expected.staggerMs = 3;
  expected.frameMs = 17;
  EXPECT_EQ(ReadKeyMapSettings(u"@transpose=-12\r\n  @FOLD = On  \r\n@Sharps=NEAREST\r\n43=a\r\n"
                               u"@hold=40\r\n@gap=0\r\n@lead=+1000\r\n@stagger=3\r\n@frame=17"),
            expected);
  // Nothing set: the defaults, and the timing settings say so.
  const KeyMapSettings none = ReadKeyMapSettings(u"43=a\r\n# @fold=on\r\n@fold=maybe\r\n@hold=-1");
  // The "@fold=on" sits behind a comment mark, "maybe" is no value for fold and -1 is below the
  // range of hold, so none of the three lines changes a default.
  EXPECT_EQ(none, KeyMapSettings{});
  // An unset hold is an empty optional, which differs from a hold set to 0.
  EXPECT_FALSE(none.holdMs.has_value());
  EXPECT_EQ(ReadKeyMapSettings(u"@sharps=up").sharps, SharpsRule::Up);
  EXPECT_EQ(ReadKeyMapSettings(u"@sharps=down").sharps, SharpsRule::Down);
  // Both lines are good here, so the first one wins.
  EXPECT_EQ(ReadKeyMapSettings(u"@sharps=drop\r\n@sharps=up").sharps, SharpsRule::Drop);
  // A bad line sets nothing, so the next good one wins.
  EXPECT_EQ(ReadKeyMapSettings(u"@transpose=49\r\n@transpose=48\r\n@transpose=-48").transpose, 48);
}

TEST(KeyMapSettings, MarksUnknownNamesBadValuesAndRepeats) {
  const std::vector<KeyMapLineDiagnostic> expected = {
      {1, Problem::UnknownSetting, -1},  {2, Problem::UnknownSetting, -1},  {3, Problem::BadSettingValue, -1},
      {4, Problem::BadSettingValue, -1}, {5, Problem::BadSettingValue, -1}, {6, Problem::BadSettingValue, -1},
      {7, Problem::BadSettingValue, -1}, {8, Problem::BadSettingValue, -1}, {9, Problem::RepeatedSetting, 0},
      {10, Problem::BadSettingValue, -1}, {11, Problem::BadSettingValue, -1}, {12, Problem::BadSettingValue, -1},
  };
  EXPECT_EQ(DiagnoseKeyMap(u"@fold=on\r\n@folds=on\r\n@=1\r\n@hold\r\n@hold=\r\n@hold=1001\r\n@hold=-1\r\n"
                           u"@hold=1.5\r\n@transpose=x\r\n@FOLD=off\r\n@sharps=sharp\r\n@fold=1\r\n"
                           u"@transpose=99999999"),
            expected);
  // Good settings among entries: nothing marked, and the entries still work.
  EXPECT_TRUE(DiagnoseKeyMap(u"@transpose=5\r\n43=a\r\n @fold=on \r\n@hold=0").empty());
}

TEST(KeyMapSettings, EveryKnownSettingIsInTheRegistryWithItsRange) {
  std::vector<std::u16string> names;
  for (const KeyMapSettingInfo& info : KeyMapSettingRegistry()) names.emplace_back(info.name);
  // The comparison includes the order, so adding, removing or moving a registry entry means
  // changing this list.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"transpose", u"fold", u"sharps", u"hold", u"gap", u"lead",
                                                u"stagger", u"frame"}));
  const KeyMapSettingInfo* hold = FindKeyMapSetting(u"HOLD");
  // Stops the test here on null, before the pointer is read below.
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->min, 0);
  EXPECT_EQ(hold->max, 1000);
  EXPECT_EQ(FindKeyMapSetting(u"transpose")->min, -48);
  EXPECT_EQ(FindKeyMapSetting(u"holds"), nullptr);
}

TEST(KeyMapSettings, SettingLinesTypeNothingAndTheTranslatorExposesThem) {
  test::RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"@hold=25\r\n@fold=on\r\n40=a");
  EXPECT_EQ(translator.Settings().holdMs, 25);
  EXPECT_TRUE(translator.Settings().fold);
  // No message matches a setting line, not even one whose data byte spells nothing.
  for (int data = 0; data < 128; ++data) {
    // 0xB0 is a control change on channel 1, with the loop's number as the controller. The key
    // "40" is hexadecimal, so only controller 64 taps.
    const TranslateResult r = translator.Translate(0xB0, static_cast<std::uint8_t>(data), 0);
    EXPECT_EQ(r.outcome, data == 0x40 ? TranslateResult::Outcome::Tapped : TranslateResult::Outcome::NotMapped);
  }
  translator.ApplyKeyMap(u"40=a");
  // Applying a map without setting lines brings back the defaults; the hold of 25 and the fold do
  // not carry over.
  EXPECT_EQ(translator.Settings(), KeyMapSettings{});
}

}  // namespace
}  // namespace vemo
