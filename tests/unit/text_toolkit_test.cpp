// SPDX-License-Identifier: GPL-3.0-or-later
// The text toolkit: growth rule, splitting, trimming, case mapping, byte helpers and the
// substring search with its checksum filter.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/qz_utils.h"

namespace vemo {
namespace {

TEST(NextCapacity, GrowthRule) {
  struct Case {
    std::size_t length;
    std::size_t n;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 0, 4},       {3, 3, 4},       {4, 4, 8},         {99, 99, 198},
      {100, 100, 120}, {128, 128, 153}, {1000, 1000, 1200}, {1728, 1728, 2073},
      {10, 5, 10},  // room left: no growth
  };
  for (const Case& c : cases) {
    const std::vector<int> array(c.length);
    EXPECT_EQ(NextCapacity(array, c.n), c.expected) << "length " << c.length << ", n " << c.n;
  }
}

TEST(NextCapacity, SequencesFromEmptyAndFromSplitReserve) {
  auto grow = [](std::size_t from, int steps) {
    std::vector<std::u16string> array(from);
    std::vector<std::size_t> lengths;
    for (int i = 0; i < steps; ++i) {
      array.resize(NextCapacity(array, array.size()));
      lengths.push_back(array.size());
    }
    return lengths;
  };
  EXPECT_EQ(grow(0, 10), (std::vector<std::size_t>{4, 8, 16, 32, 64, 128, 153, 183, 219, 262}));
  EXPECT_EQ(grow(1000, 5), (std::vector<std::size_t>{1200, 1440, 1728, 2073, 2487}));
}

TEST(SplitString, CrLfCases) {
  struct Case {
    const char* name;
    std::u16string text;
    TStringArray expected;
  };
  const Case cases[] = {
      {"empty text", u"", {}},
      {"no separator", u"abc", {u"abc"}},
      {"two lines", u"a\r\nb", {u"a", u"b"}},
      {"trailing separator", u"a\r\n", {u"a", u""}},
      {"separator alone", u"\r\n", {u"", u""}},
      {"blank line between", u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {"lone CR and lone LF", u"a\rb\nc", {u"a\rb\nc"}},
      {"lone CR at the end", u"a\r\nb\r", {u"a", u"b\r"}},
      {"LF CR is no separator", u"a\n\rb", {u"a\n\rb"}},
  };
  for (const Case& c : cases) {
    TStringArray result{u"left over"};  // replaced, not appended to
    SplitString(c.text, u"\r\n", result);
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST(SplitString, OverlappingOccurrencesBothCount) {
  TStringArray result;
  SplitString(u"aaa", u"aa", result);
  EXPECT_EQ(result, (TStringArray{u"", u"", u""}));
}

TEST(SplitString, ThousandSeparatorsGiveThousandAndOnePieces) {
  std::u16string text;
  for (int i = 0; i < 1000; ++i) text += u"x\r\n";
  TStringArray result;
  SplitString(text, u"\r\n", result);
  ASSERT_EQ(result.size(), 1001u);
  EXPECT_EQ(result[999], u"x");
  EXPECT_EQ(result[1000], u"");
}

TEST(SplitString, SeparatorOutsideOneTo255BreaksTheContract) {
  TStringArray result{u"kept"};
  EXPECT_THROW(SplitString(u"abc", u"", result), EAssertionFailed);
  EXPECT_THROW(SplitString(u"abc", std::u16string(256, u'x'), result), EAssertionFailed);
  EXPECT_EQ(result, TStringArray{u"kept"});
  SplitString(u"a" + std::u16string(255, u'x') + u"b", std::u16string(255, u'x'), result);
  EXPECT_EQ(result, (TStringArray{u"a", u"b"}));
  // The empty text is answered before the separator is looked at.
  SplitString(u"", u"", result);
  EXPECT_TRUE(result.empty());
}

TEST(CleanStrings, TrimsSpacesOnlyAndDropsEmptyElements) {
  TStringArray result{u"left over"};
  CleanStrings({u"  a  ", u"", u"   ", u"\tb", u"c\u00A0", u" d e "}, result);
  EXPECT_EQ(result, (TStringArray{u"a", u"\tb", u"c\u00A0", u"d e"}));
  CleanStrings({}, result);
  EXPECT_TRUE(result.empty());
  // Source and result may be one variable.
  TStringArray same{u" x ", u" "};
  CleanStrings(same, same);
  EXPECT_EQ(same, TStringArray{u"x"});
}

TEST(TrimChar, Cases) {
  struct Case {
    std::u16string text;
    char16_t ch;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"   ", u' ', u""},          {u"", u' ', u""},       {u" a b ", u' ', u"a b"},
      {u"\ta\t", u' ', u"\ta\t"},   {u"xxaxx", u'x', u"a"}, {u"a", u' ', u"a"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimChar(c.text, c.ch), c.expected);
}

TEST(SplitAt, AtTheFirstSeparator) {
  struct Case {
    std::u16string text;
    std::u16string left;
    std::u16string right;
  };
  const Case cases[] = {
      {u"43=a", u"43", u"a"}, {u"=a", u"", u"a"},       {u"43=", u"43", u""},
      {u"43", u"", u"43"},    {u"a=b=c", u"a", u"b=c"}, {u"", u"", u""},
      {u"=", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string left = u"old";
    std::u16string right = u"old";
    SplitAt(c.text, u"=", left, right);
    EXPECT_EQ(left, c.left) << "text " << testing::PrintToString(c.text);
    EXPECT_EQ(right, c.right) << "text " << testing::PrintToString(c.text);
  }
  std::u16string left;
  std::u16string right;
  SplitAt(u"k:=v:=w", u":=", left, right);
  EXPECT_EQ(left, u"k");
  EXPECT_EQ(right, u"v:=w");
}

TEST(SplitAt, EmptySeparatorBreaksTheContractAndAssignsNothing) {
  std::u16string left = u"l";
  std::u16string right = u"r";
  try {
    SplitAt(u"43=a", u"", left, right);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
    const auto* failure = dynamic_cast<const EAssertionFailed*>(&e);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(std::string(failure->File()).find("qz_utils"), std::string::npos) << failure->File();
    EXPECT_GT(failure->Line(), 0);
  }
  EXPECT_EQ(left, u"l");
  EXPECT_EQ(right, u"r");
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  const std::u16string text = u"az AZ 09 !@[`{ \u00E9\u00C9 \u0101";
  EXPECT_EQ(AsciiUpperCase(text), u"AZ AZ 09 !@[`{ \u00E9\u00C9 \u0101");
  EXPECT_EQ(AsciiLowerCase(text), u"az az 09 !@[`{ \u00E9\u00C9 \u0101");
  EXPECT_EQ(AsciiUpperCase(u""), u"");
  EXPECT_EQ(AsciiLowerCase(u""), u"");
}

TEST(Bytes, ZeroBytesClearsExactlyCount) {
  unsigned char block[32];
  std::memset(block, 0xAA, sizeof block);
  ZeroBytes(block, 0);
  EXPECT_EQ(block[0], 0xAA);
  ZeroBytes(block, 28);
  for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(block[i], 0) << i;
  for (std::size_t i = 28; i < 32; ++i) EXPECT_EQ(block[i], 0xAA) << i;
}

TEST(Bytes, CompareBytes) {
  const unsigned char a[] = {1, 2, 3, 4};
  const unsigned char b[] = {1, 2, 3, 5};
  EXPECT_EQ(CompareBytes(a, b, 3), 0);
  EXPECT_NE(CompareBytes(a, b, 4), 0);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
}

TEST(ScanChecksum, ReferenceValues) {
  auto bytesOf = [](const std::u16string& text) {
    std::vector<unsigned char> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
  };
  EXPECT_EQ(ScanChecksum(bytesOf(u"abc").data(), 6), 0x0784E089u);
  EXPECT_EQ(ScanChecksum(bytesOf(u"bc").data(), 4), 0x00230189u);
  // Two different texts with one checksum: the search below must not be fooled by them.
  EXPECT_EQ(ScanChecksum(bytesOf(u"08").data(), 4), 0xB0700002u);
  EXPECT_EQ(ScanChecksum(bytesOf(u"0|").data(), 4), 0xB0700002u);
  EXPECT_EQ(ScanChecksum(nullptr, 0), 0u);
}

TEST(FindSubstring, Cases) {
  struct Case {
    std::u16string text;
    std::u16string pattern;
    std::int32_t expected;
  };
  const Case cases[] = {
      {u"43=a", u"=", 3},
      {u"=", u"=", 1},
      {u"abc", u"", -1},
      {u"", u"a", -1},
      {u"", u"", -1},
      {u"a", u"ab", 0},
      {u"xabcab", u"ab", 2},
      {u"aaa", u"aa", 1},
      {u"abc", u"x", 0},
      {u"ac", u"ab", 0},              // two characters are matched exactly
      {u"xxa", u"ab", 0},             // a first character too close to the end is no candidate
      {u"xxab", u"ab", 3},            // the last position that fits
      {u"ab", u"ab", 1},              // equal lengths: only position 1
      {u"abce abcd", u"abcd", 6},     // a near miss before the occurrence
      {u"say hello world", u"hello world", 5},
      {u"aXbc", u"abc", 0},
      // Checksum collisions (08 / 0|) are not occurrences.
      {u"a0|", u"a08", 0},
      {u"za0|", u"a08", 0},
      {u"a0x", u"a08", 0},
      {u"za0|a08", u"a08", 5},
      {u"\U0001F600x", std::u16string{char16_t{0xDE00}, u'x'}, 2},  // code units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubstring(c.text, c.pattern), c.expected)
        << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.pattern);
  }
}

TEST(TqzStringScanHelper, ContractAndStartPosition) {
  EXPECT_THROW(TqzStringScanHelper(u"", u"abc", 1), EAssertionFailed);
  EXPECT_THROW(TqzStringScanHelper(u"abcd", u"abc", 1), EAssertionFailed);

  struct Case {
    std::int32_t start;
    std::int32_t windowOffset;  // clamped start minus 1
    std::int32_t found;
  };
  // Text abababab (8), pattern ab: starts clamp into 1..7.
  const Case cases[] = {
      {1, 0, 1},  {2, 1, 3},  {3, 2, 3},           {0, 0, 1},
      {99, 6, 7}, {0x10000003, 2, 3},  // the top four bits are cleared
      {-5, 6, 7},                      // ... which makes a negative start a large one
  };
  for (const Case& c : cases) {
    TqzStringScanHelper scanner(u"ab", u"abababab", c.start);
    EXPECT_EQ(scanner.Index(), -1);
    EXPECT_EQ(scanner.WindowOffset(), c.windowOffset) << "start " << c.start;
    std::int32_t position = -7;
    EXPECT_TRUE(scanner.Scan(position));
    EXPECT_EQ(position, c.found) << "start " << c.start;
  }

  TqzStringScanHelper missing(u"abd", u"abcabc", 1);
  std::int32_t position = -7;
  EXPECT_FALSE(missing.Scan(position));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(missing.Index(), -1);
}

TEST(ClampInt, Cases) {
  struct Case {
    std::int32_t value, lo, hi, expected;
  };
  const Case cases[] = {
      {5, 10, 1, 5}, {-3, 0, 7, 0}, {9, 0, 7, 7}, {0, 10, 1, 1}, {11, 10, 1, 10}, {7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampInt(c.value, c.lo, c.hi), c.expected)
        << c.value << " in " << c.lo << ".." << c.hi;
  }
}

TEST(TStringArray, AppendAndClear) {
  TStringArray array;
  Append(array, u"a");
  Append(array, u"");
  EXPECT_EQ(array, (TStringArray{u"a", u""}));
  Clear(array);
  EXPECT_TRUE(array.empty());
}

}  // namespace
}  // namespace vemo
