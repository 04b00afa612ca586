// SPDX-License-Identifier: GPL-3.0-or-later
// Building the key map from its text: which lines become entries, what they store, and which
// key a data byte then names.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/key_map.h"
#include "core/key_translator.h"
#include "core/qz_utils.h"

namespace vemo {
namespace {

// The entries in order, as "[key|value]".
std::u16string Entries(const TKeyMap& map) {
  std::u16string out;
  for (std::int32_t i = 0; i < map.Count(); ++i) {
    out.append(u"[").append(map.KeyAt(i)).append(u"|").append(map.ValueAt(i)).append(u"]");
  }
  return out;
}

// The key sent for a data byte, as its character; '-' when none.
char KeyFor(const TKeyMap& map, std::uint8_t byte) {
  const std::optional<VirtualKey> key = VirtualKeyOf(map.ValueOf(KeyTextOf(byte)));
  return key ? static_cast<char>(*key) : '-';
}

TEST(ApplyKeyMap, AcceptedAndSkippedLines) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string entries;
    std::vector<std::pair<std::uint8_t, char>> sends;  // data byte -> key ('-': none)
  };
  const Case cases[] = {
      {"empty text", u"", u"", {{0x43, '-'}, {0x00, '-'}}},
      {"one line", u"43=a", u"[43|A]", {{0x43, 'A'}, {0x44, '-'}}},
      {"upper-case value", u"43=A", u"[43|A]", {{0x43, 'A'}}},
      {"only the first character counts", u"43=abc", u"[43|ABC]", {{0x43, 'A'}}},
      {"split at the first =", u"43=a=b", u"[43|A=B]", {{0x43, 'A'}}},
      {"value starting with =", u"43==a\r\n43=b", u"[43|=A][43|B]", {{0x43, '-'}}},
      {"spaces around = stay", u"43 = a", u"[43 | A]", {{0x43, '-'}}},
      {"space before the value", u"43= a", u"[43| A]", {{0x43, '-'}}},
      {"spaces around the line go", u"  43=a  ", u"[43|A]", {{0x43, 'A'}}},
      {"tab before the key", u"\t43=a", u"[\t43|A]", {{0x43, '-'}}},
      {"tab before the value", u"43=\ta", u"[43|\tA]", {{0x43, '-'}}},
      {"tab after the first character", u"43=a\t", u"[43|A\t]", {{0x43, 'A'}}},
      {"no key, no value, no =, blank", u"=a\r\n43=\r\n43\r\n\r\n   \r\n=", u"", {{0x43, '-'}}},
      {"first entry wins", u"43=a\r\n43=b", u"[43|A][43|B]", {{0x43, 'A'}}},
      {"case-insensitive keys", u"4A=k\r\n4a=l", u"[4A|K][4a|L]", {{0x4A, 'K'}}},
      {"keys that never match", u"5=a\r\n043=b\r\n0x43=c", u"[5|A][043|B][0x43|C]",
       {{0x05, '-'}, {0x43, '-'}}},
      {"values naming no key", u"43=!\r\n44=-\r\n45=\u00E4", u"[43|!][44|-][45|\u00E4]",
       {{0x43, '-'}, {0x44, '-'}, {0x45, '-'}}},
      {"digits", u"61=1\r\n62=9", u"[61|1][62|9]", {{0x61, '1'}, {0x62, '9'}}},
      {"lone LF stays in its line", u"43=a\n44=s", u"[43|A\n44=S]", {{0x43, 'A'}, {0x44, '-'}}},
      {"lone CR stays in its line", u"43=a\r44=s", u"[43|A\r44=S]", {{0x43, 'A'}, {0x44, '-'}}},
      {"trailing CR LF", u"43=a\r\n", u"[43|A]", {{0x43, 'A'}}},
      {"blank line between", u"43=a\r\n   \r\n44=s", u"[43|A][44|S]", {{0x43, 'A'}, {0x44, 'S'}}},
      {"system-exclusive key", u"00=x", u"[00|X]", {{0x00, 'X'}}},
      {"lower-case hex digits", u"ff=z", u"[ff|Z]", {{0xFF, 'Z'}}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TKeyMap> map = ApplyKeyMap(c.text);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IgnoresCase()) << c.name;
    EXPECT_EQ(Entries(*map), c.entries) << c.name;
    for (const auto& [byte, key] : c.sends) {
      EXPECT_EQ(KeyFor(*map, byte), key) << c.name << ", byte " << int{byte};
    }
  }
}

// The map built with the toolkit step by step: split at CR LF, trim and drop empty lines,
// split each at its first "=", skip empty keys and values, upper-case the value.
std::u16string ReferenceEntries(std::u16string_view text) {
  TStringArray lines;
  SplitString(text, u"\r\n", lines);
  CleanStrings(lines, lines);
  std::u16string out;
  for (const std::u16string& line : lines) {
    std::u16string key;
    std::u16string value;
    SplitAt(line, u"=", key, value);
    if (key.empty() || value.empty()) continue;
    out.append(u"[").append(key).append(u"|").append(AsciiUpperCase(value)).append(u"]");
  }
  return out;
}

TEST(ApplyKeyMap, SameEntriesAsTheToolkitStepByStep) {
  // Texts made of the characters that matter to the parser, in random order.
  const std::u16string alphabet = u"4a3A= = \t\r\n\r\nx\u00E4";
  std::mt19937 rng(4711);
  TKeyMap reused(TKeyMap::IgnoreCase);  // rebuilt in place, round after round
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int length = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < length; ++i) {
      text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    const std::u16string expected = ReferenceEntries(text);
    ASSERT_EQ(Entries(*ApplyKeyMap(text)), expected) << "text " << testing::PrintToString(text);
    ApplyKeyMap(text, reused);
    ASSERT_EQ(Entries(reused), expected) << "rebuilt, text " << testing::PrintToString(text);
  }
}

TEST(ApplyKeyMap, DefaultMap) {
  const std::u16string& text = DefaultKeyMapText();
  EXPECT_EQ(text.substr(0, 12), u"43=a\r\n44=s\r\n");
  EXPECT_EQ(text.substr(text.size() - 4), u"62=2");

  const std::map<std::uint8_t, char> expected = {
      {0x43, 'A'}, {0x44, 'S'}, {0x45, 'D'}, {0x46, 'F'}, {0x47, 'G'}, {0x48, 'H'}, {0x49, 'J'},
      {0x4A, 'K'}, {0x50, 'Z'}, {0x51, 'X'}, {0x52, 'C'}, {0x53, 'C'}, {0x54, 'V'}, {0x55, 'B'},
      {0x56, 'N'}, {0x57, 'M'}, {0x20, 'Q'}, {0x21, 'W'}, {0x1F, 'E'}, {0x60, 'R'}, {0x63, 'T'},
      {0x65, 'Y'}, {0x64, 'U'}, {0x66, 'I'}, {0x61, '1'}, {0x62, '2'},
  };
  const std::unique_ptr<TKeyMap> map = ApplyKeyMap(text);
  EXPECT_EQ(map->Count(), 26);
  for (int byte = 0; byte < 256; ++byte) {
    const auto it = expected.find(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(KeyFor(*map, static_cast<std::uint8_t>(byte)), it == expected.end() ? '-' : it->second)
        << "byte " << byte;
  }
}

TEST(VirtualKeyOf, SendKeyChecks) {
  struct Case {
    std::u16string value;
    std::optional<VirtualKey> key;
  };
  const Case cases[] = {
      {u"", std::nullopt},    {u"a", 0x41},          {u"A", 0x41},          {u"z", 0x5A},
      {u"0", 0x30},           {u"9", 0x39},          {u"1x", 0x31},         {u"abc", 0x41},
      {u"!", std::nullopt},   {u"=A", std::nullopt}, {u" A", std::nullopt}, {u"\u00E4", std::nullopt},
      {u"@", std::nullopt},   {u"[", std::nullopt},  {u"`", std::nullopt},  {u"{", std::nullopt},
      {u"/", std::nullopt},   {u":", std::nullopt},  {u"\uFF21", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyOf(c.value), c.key) << testing::PrintToString(c.value);
  }
}

TEST(KeyTextOf, TwoUpperCaseHexDigits) {
  EXPECT_EQ(KeyTextOf(0x43), u"43");
  EXPECT_EQ(KeyTextOf(10), u"0A");
  EXPECT_EQ(KeyTextOf(0), u"00");
  EXPECT_EQ(KeyTextOf(0x4A), u"4A");
  EXPECT_EQ(KeyTextOf(255), u"FF");
}

}  // namespace
}  // namespace vemo
