// SPDX-License-Identifier: GPL-3.0-or-later
// The table a message is looked up in gives exactly what the map's ValueOf gives for each of
// the 256 key texts: on random maps full of near-miss keys, repeats and case variants, and on
// a map of 200,000 lines whose only entry for a key is its last line.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/key_map.h"
#include "core/key_text_table.h"
#include "core/key_translator.h"

namespace vemo {
namespace {

// Checks every key text; returns how many the map has an entry for.
int ExpectTableAnswersAsValueOf(const TKeyMap& map, const KeyTextTable& table, const std::u16string& text) {
  int mapped = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const std::u16string keyText = KeyTextOf(static_cast<std::uint8_t>(byte));
    const std::u16string* fromTable = table.Find(static_cast<std::uint8_t>(byte));
    // The very item ValueOf takes its copy from, not just an equal value.
    EXPECT_EQ(fromTable, map.Find(keyText)) << "key text " << byte << " in a map of " << text.size() << " characters";
    EXPECT_EQ(fromTable != nullptr ? *fromTable : std::u16string(), map.ValueOf(keyText));
    if (fromTable != nullptr) ++mapped;
  }
  return mapped;
}

TEST(KeyTextTable, AnswersEveryKeyTextAsValueOfOnRandomMaps) {
  // Keys that match a key text and keys that almost do: one digit, three, a sign, spaces and a
  // tab around them, letters past F, non-ASCII look-alikes (fullwidth digits, Ä), a lone
  // surrogate, and the two texts of one key in either case.
  const std::vector<std::u16string> oddKeys = {u"4",   u"043", u"0x43", u"43 ", u" 43", u"\t43", u"4g",  u"G4",
                                               u"-1",  u"+43", u"４３", u"Ä3",  u"4\u00C4", u"\xD800" u"3", u"=",
                                               u"4\u0131", u"\u212A1"};
  const std::u16string valueChars = u"aZ09!= \u00E4\xD83D\xDE00xq";
  std::mt19937 random(14);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int mappedSeen = 0;
  for (int round = 0; round < 400; ++round) {
    // Small maps repeat keys often; big ones cover most of the 256.
    const std::size_t lines = 1 + pick(round % 4 == 0 ? 1500 : 40);
    std::u16string text;
    for (std::size_t line = 0; line < lines; ++line) {
      if (line > 0) text += pick(20) == 0 ? u"\n" : u"\r\n";  // a lone LF stays inside its line
      std::u16string key;
      if (pick(4) == 0) {
        key = oddKeys[pick(oddKeys.size())];
      } else {
        const char16_t* digits = pick(2) == 0 ? u"0123456789ABCDEF" : u"0123456789abcdef";
        key = {digits[pick(16)], digits[pick(16)]};
        if (pick(3) == 0) key[1] = static_cast<char16_t>(key[1] ^ (key[1] >= u'A' ? 0x20 : 0));  // mixed case
      }
      std::u16string value;
      for (std::size_t n = pick(4); n > 0; --n) value += valueChars[pick(valueChars.size())];
      text += (pick(10) == 0 ? u"  " : u"") + key + u"=" + value;
    }
    const std::unique_ptr<TKeyMap> map = ApplyKeyMap(text);
    KeyTextTable table;
    table.Rebuild(*map);
    mappedSeen += ExpectTableAnswersAsValueOf(*map, table, text);
    if (HasFailure()) return;
  }
  EXPECT_GT(mappedSeen, 400 * 10);  // the maps did map keys
}

TEST(KeyTextTable, FindsTheOnlyEntryOnTheLastOf200000LinesAndForgetsAClearedMap) {
  // 200,000 lines ("0x43=a" and the like: no message has these keys), then one for 7F.
  std::u16string text;
  text.reserve(200000 * 8);
  for (int i = 0; i < 200000; ++i) {
    text += u"0x";
    text += KeyTextOf(static_cast<std::uint8_t>(i));
    text += u"=a\r\n";
  }
  text += u"7f=q";
  const std::unique_ptr<TKeyMap> map = ApplyKeyMap(text);
  ASSERT_EQ(map->Count(), 200001);
  KeyTextTable table;
  table.Rebuild(*map);
  EXPECT_EQ(ExpectTableAnswersAsValueOf(*map, table, text), 1);
  ASSERT_NE(table.Find(0x7F), nullptr);
  EXPECT_EQ(*table.Find(0x7F), u"Q");

  table.Clear();
  EXPECT_EQ(table.Find(0x7F), nullptr);
}

}  // namespace
}  // namespace vemo
