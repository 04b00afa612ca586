// SPDX-License-Identifier: GPL-3.0-or-later
// The keyed collection: insertion order, first match wins, ASCII-only case folding, growth,
// and keys that share a hash staying two keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/qz_collection.h"
#include "core/qz_hash.h"

namespace vemo {
namespace {

using Collection = TqzCollection<std::u16string>;

std::u16string HexText(int byte, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

TEST(TqzCollection, EmptyCollectionYieldsTheDefault) {
  const Collection c(Collection::IgnoreCase);
  EXPECT_EQ(Collection::IgnoreCase, 4);
  EXPECT_EQ(c.Options(), 4);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Capacity(), 0);
  EXPECT_EQ(c.ValueOf(u"43"), u"");
  EXPECT_EQ(c.Find(u"43"), nullptr);
}

TEST(TqzCollection, AddAppendsAndTheFirstMatchWins) {
  Collection c(Collection::IgnoreCase);
  EXPECT_EQ(c.Add(u"A", u"43"), 0);
  EXPECT_EQ(c.Add(u"B", u"43"), 1);
  EXPECT_EQ(c.Add(u"S", u"44"), 2);
  EXPECT_EQ(c.Add(u"C", u"43"), 3);
  EXPECT_EQ(c.Count(), 4);
  EXPECT_EQ(c.ValueOf(u"43"), u"A");
  EXPECT_EQ(c.ValueOf(u"44"), u"S");
  EXPECT_EQ(c.ValueOf(u"45"), u"");
  EXPECT_EQ(c.ValueAt(1), u"B");
  EXPECT_EQ(c.KeyAt(3), u"43");
}

TEST(TqzCollection, CaseFolding) {
  struct Case {
    std::uint8_t options;
    std::u16string added;
    std::u16string looked;
    bool found;
  };
  const Case cases[] = {
      {Collection::IgnoreCase, u"4a", u"4A", true},
      {Collection::IgnoreCase, u"4A", u"4a", true},
      {Collection::IgnoreCase, u"\u00C4", u"\u00E4", false},  // only A-Z fold
      {Collection::IgnoreCase, u"4a ", u"4a", false},         // exact apart from case
      {0, u"4a", u"4A", false},
      {0, u"4a", u"4a", true},
  };
  for (const Case& k : cases) {
    Collection c(k.options);
    c.Add(u"V", k.added);
    EXPECT_EQ(c.ValueOf(k.looked), k.found ? u"V" : u"")
        << "options " << int{k.options} << ": " << testing::PrintToString(k.added) << " / "
        << testing::PrintToString(k.looked);
  }
  Collection c(Collection::IgnoreCase);
  c.Add(u"K", u"4A");
  EXPECT_EQ(c.KeyAt(0), u"4A");  // kept as written
}

TEST(TqzCollection, ThreeHundredItemsAcrossGrowthSteps) {
  Collection c(Collection::IgnoreCase);
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 300; ++i) {
    const std::u16string key = u"key" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                               std::u16string(1, static_cast<char16_t>(0x100 + i));
    ASSERT_EQ(c.Add(u"value" + key, key), i);
    if (capacities.empty() || capacities.back() != c.Capacity()) capacities.push_back(c.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 8, 16, 32, 64, 128, 153, 183, 219, 262, 314}));
  ASSERT_EQ(c.Count(), 300);
  for (int i = 0; i < 300; ++i) {
    const std::u16string key = u"KEY" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                               std::u16string(1, static_cast<char16_t>(0x100 + i));
    const std::u16string expected = u"value" + std::u16string(c.KeyAt(i));
    EXPECT_EQ(c.ValueAt(i), expected) << i;
    EXPECT_EQ(c.ValueOf(key), expected) << i;
  }
}

TEST(TqzCollection, ClearKeepsTheRoomAndForgetsEveryItem) {
  Collection c(Collection::IgnoreCase);
  for (int i = 0; i < 10; ++i) c.Add(u"old", HexText(i, true));
  EXPECT_EQ(c.Capacity(), 16);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Capacity(), 16);
  EXPECT_EQ(c.ValueOf(u"00"), u"");
  EXPECT_EQ(c.Add(u"new", u"01"), 0);
  EXPECT_EQ(c.ValueOf(u"01"), u"new");
  EXPECT_EQ(c.ValueOf(u"00"), u"");
  EXPECT_EQ(c.KeyAt(0), u"01");
}

TEST(TqzCollection, HexKeyTextsHashDistinctly) {
  std::set<std::int64_t> folded;
  std::set<std::u16string> texts;
  std::set<std::int64_t> exact;
  for (int byte = 0; byte < 256; ++byte) {
    folded.insert(StringHash64(HexText(byte, true), true));
    for (bool upper : {true, false}) {
      texts.insert(HexText(byte, upper));
      exact.insert(StringHash64(HexText(byte, upper), false));
    }
  }
  EXPECT_EQ(folded.size(), 256u);
  EXPECT_EQ(folded.count(0), 0u);
  EXPECT_EQ(exact.size(), texts.size());  // every distinct spelling, a distinct hash
  EXPECT_EQ(exact.count(0), 0u);
}

TEST(TqzCollection, KeysSharingAHashStayTwoKeys) {
  // CRC-64 is linear: XOR-ing a multiple of the polynomial (here the polynomial itself, with
  // its x^64 term, as nine bytes) into a message of the same length keeps its CRC.
  const unsigned char poly[] = {0x01, 0x42, 0xF0, 0xE1, 0xEB, 0xA9, 0xEA, 0x36, 0x93};
  const std::u16string first = u"0123456789";
  std::u16string second = first;
  for (std::size_t i = 0; i < sizeof poly; ++i) {
    const auto shift = (i % 2) * 8;  // UTF-16LE: low byte first
    second[i / 2] = static_cast<char16_t>(second[i / 2] ^ (poly[i] << shift));
  }
  ASSERT_NE(first, second);
  ASSERT_EQ(StringHash64(first, true), StringHash64(second, true));
  ASSERT_EQ(StringHash64(first, false), StringHash64(second, false));

  for (std::uint8_t options : {std::uint8_t{0}, Collection::IgnoreCase}) {
    Collection c(options);
    c.Add(u"first", first);
    EXPECT_EQ(c.ValueOf(second), u"") << "options " << int{options};
    c.Add(u"second", second);
    EXPECT_EQ(c.ValueOf(first), u"first") << "options " << int{options};
    EXPECT_EQ(c.ValueOf(second), u"second") << "options " << int{options};
  }
}

}  // namespace
}  // namespace vemo
