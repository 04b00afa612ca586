// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_diagnostics.h"

#include "core/key_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vemo {

// Found by GoogleTest through the argument's namespace.
void PrintTo(const KeyMapLineDiagnostic& d, std::ostream* os) {
  *os << "{line " << d.line << ", problem " << static_cast<int>(d.problem) << ", earlier "
      << d.earlierLine << "}";
}

namespace {

using Problem = KeyMapLineDiagnostic::Problem;

struct DiagnosticCase {
  std::u16string text;
  std::vector<KeyMapLineDiagnostic> expected;
};

TEST(KeyMapDiagnostics, MarksEachKindOfUselessLine) {
  const std::vector<DiagnosticCase> cases = {
      {u"43=a\r\n  44=s  \r\n\r\n   ", {}},
      {u"43\r\n=a\r\n43=", {{0, Problem::NoEntry, -1}, {1, Problem::NoEntry, -1},
                            {2, Problem::NoEntry, -1}}},
      {u"5=a\r\n043=a\r\n0x43=a\r\n43 =a\r\n\t43=a\r\nzz=a",
       {{0, Problem::Unreachable, -1}, {1, Problem::Unreachable, -1},
        {2, Problem::Unreachable, -1}, {3, Problem::Unreachable, -1},
        {4, Problem::Unreachable, -1}, {5, Problem::Unreachable, -1}}},
      {u"43= a\r\n44==a\r\n45=!\r\n46=\u00e4\r\n47=a\tb\r\n48=7",
       {{0, Problem::NeverTypes, -1}, {1, Problem::NeverTypes, -1},
        {2, Problem::NeverTypes, -1}, {3, Problem::NeverTypes, -1}}},
      // The first entry wins even when it never types; letter case of the key does not matter.
      {u"4A=k\r\n4a=l\r\n43==a\r\n43=b",
       {{1, Problem::Hidden, 0}, {2, Problem::NeverTypes, -1}, {3, Problem::Hidden, 2}}},
      // An unreachable or empty line hides nothing.
      {u"043=a\r\n43=\r\n43=b", {{0, Problem::Unreachable, -1}, {1, Problem::NoEntry, -1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(DiagnoseKeyMap(cases[i].text), cases[i].expected) << "case " << i;
  }
}

TEST(KeyMapDiagnostics, MarksTheNewFormsAndLeavesCommentsAlone) {
  const std::vector<DiagnosticCase> cases = {
      // Comments and the new forms that work.
      {u"# Roblox piano\r\n  ; pedal\r\n#\r\n3c=1\r\n3d=+1\r\ncc40={Space}\r\nn40/2=^{F5}\r\npc05=!{x}", {}},
      // A comment line is not read as a key, whatever it holds.
      {u"#43=a\r\n43=b\r\n;43", {}},
      // Channels are 1-16; keys no message can have.
      {u"cc40/17=a\r\n43/0=a\r\n43/=a\r\nn4=a\r\ncc400=a\r\nx40=a\r\nn40 =a",
       {{0, Problem::BadChannel, -1}, {1, Problem::BadChannel, -1}, {2, Problem::BadChannel, -1},
        {3, Problem::Unreachable, -1}, {4, Problem::Unreachable, -1}, {5, Problem::Unreachable, -1},
        {6, Problem::Unreachable, -1}}},
      // Values that press nothing, and why.
      {u"41={Spcae}\r\n42=+\r\n43=+!\r\n44=!x\r\n45={F13}\r\n46=+ a\r\n47=!",
       {{0, Problem::UnknownKeyName, -1}, {1, Problem::NoKeyAfterModifiers, -1},
        {2, Problem::NoKeyAfterModifiers, -1}, {3, Problem::AltNeedsBraces, -1},
        {4, Problem::UnknownKeyName, -1}, {5, Problem::NoKeyAfterModifiers, -1}, {6, Problem::NeverTypes, -1}}},
      // Same form and channel: the same key, the first wins. Another form or channel is
      // another key (the more specific one wins where both match).
      {u"cc40=a\r\nCC40=b\r\n40=c\r\nn40=d\r\ncc40/1=e\r\ncc40/01=f\r\ncc/2=g\r\nCC/2=h\r\ncc=i",
       {{1, Problem::Hidden, 0}, {5, Problem::Hidden, 4}, {7, Problem::Hidden, 6}}},
      // A bad channel hides nothing.
      {u"43/17=a\r\n43=b", {{0, Problem::BadChannel, -1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(DiagnoseKeyMap(cases[i].text), cases[i].expected) << "case " << i;
  }
}

TEST(KeyMapDiagnostics, DefaultMapHasNoProblems) {
  EXPECT_TRUE(DiagnoseKeyMap(DefaultKeyMapText()).empty());
  EXPECT_TRUE(DiagnoseKeyMap(u"").empty());
}

}  // namespace
}  // namespace vemo

namespace vemo {
namespace {

// The map built in the diagnosing pass is the one ApplyKeyMap builds, item for item, also when
// it is rebuilt into storage that held a larger map.
TEST(KeyMapDiagnostics, TheMapBuiltOnTheWayIsApplyKeyMapsOwn) {
  const std::u16string texts[] = {
      u"",
      u"43=a",
      u"  43=a  \r\n\r\n44 =b\r\n45= c\r\n=x\r\n46=\r\n# 47=comment\r\n; cc40=x\r\n47=gH\r\n43=z",
      u"n43/2=+{F5}\r\ncc40={Space}\r\n43\r=a\r\n43\n=b\r\nA0=\u00e9\r\n",
      DefaultKeyMapText(),
  };
  TKeyMap built(TKeyMap::IgnoreCase);
  DiagnoseKeyMap(DefaultKeyMapText() + u"\r\n" + DefaultKeyMapText(), &built);
  for (const std::u16string& text : texts) {
    const std::vector<KeyMapLineDiagnostic> alone = DiagnoseKeyMap(text);
    EXPECT_EQ(DiagnoseKeyMap(text, &built), alone);
    const std::unique_ptr<TKeyMap> expected = ApplyKeyMap(text);
    ASSERT_EQ(built.Count(), expected->Count());
    for (std::int32_t i = 0; i < expected->Count(); ++i) {
      EXPECT_EQ(built.KeyAt(i), expected->KeyAt(i));
      EXPECT_EQ(built.ValueAt(i), expected->ValueAt(i));
    }
  }
}

}  // namespace
}  // namespace vemo
