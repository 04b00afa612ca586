// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-64/WE, its table and the text hash. Whether the empty text leaves the table unbuilt is
// checked in crc_table_threads_test.cpp, which runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/qz_hash.h"
#include "core/qz_utils.h"

namespace vemo {
namespace {

std::vector<unsigned char> Utf16LeBytes(std::u16string_view text) {
  std::vector<unsigned char> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  return bytes;
}

TEST(Crc64, CheckValueOfTheDigits) {
  EXPECT_EQ(Crc64("123456789", 9), 0x62EC59E3F1A4F00AULL);
}

TEST(Crc64, NoBytesGiveZero) {
  EXPECT_EQ(Crc64(nullptr, 0), 0u);
  EXPECT_EQ(Crc64(nullptr, 9), 0u);  // absent data
  EXPECT_EQ(Crc64("123", 0), 0u);
}

TEST(Crc64, TableEntries) {
  TCrc64 crc;
  crc.Init(kCrc64Poly, kCrc64Init);
  ASSERT_NE(crc.table, nullptr);
  EXPECT_EQ(crc.table[0], 0u);
  EXPECT_EQ(crc.table[1], kCrc64Poly);
  EXPECT_EQ(crc.table[255], 0x9AFCE626CE85B507ULL);
  EXPECT_EQ(Crc64TableIfBuilt(), crc.table);  // one table for every engine
}

TEST(Crc64, EngineStepsInPiecesEqualOneCall) {
  TCrc64 crc;
  crc.Init(kCrc64Poly, kCrc64Init);
  crc.Reset();
  crc.Update("1234", 4);
  crc.Update("", 0);
  crc.Update("56789", 5);
  EXPECT_EQ(crc.Final(), 0x62EC59E3F1A4F00AULL);
  crc.Reset();
  crc.Update("123456789", 9);
  EXPECT_EQ(crc.Final(), 0x62EC59E3F1A4F00AULL);
}

TEST(Crc64, AnotherPolynomialBreaksTheContract) {
  ASSERT_EQ(Crc64("123456789", 9), 0x62EC59E3F1A4F00AULL);  // the one table exists now
  TCrc64 crc;
  EXPECT_THROW(crc.Init(0x000000000000001BULL, kCrc64Init), EAssertionFailed);
}

TEST(StringHash64, ReferenceValues) {
  struct Case {
    std::u16string text;
    bool ignoreCase;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {u"abc", false, 0xFC99A9AE7DFA5BFCULL},
      {u"abc", true, 0xFC99A9AE7DFA5BFCULL},
      {u"ABC", true, 0xFC99A9AE7DFA5BFCULL},
      {u"ABC", false, 0xC6A2B4624FA36BB9ULL},
      {u"", false, 0},
      {u"", true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint64_t>(StringHash64(c.text, c.ignoreCase)), c.expected)
        << testing::PrintToString(c.text) << " ignoreCase " << c.ignoreCase;
  }
}

TEST(StringHash64, IsTheCrcOfTheUtf16LeBytes) {
  // Characters above 0xFF put a non-zero high byte into the CRC; only A-Z are folded.
  const std::u16string texts[] = {u"\u00C4\u00E4\u20AC\U0001F600", u"Key 4A", u"\u0141x"};
  for (const std::u16string& text : texts) {
    const std::vector<unsigned char> exact = Utf16LeBytes(text);
    const std::vector<unsigned char> folded = Utf16LeBytes(AsciiLowerCase(text));
    EXPECT_EQ(static_cast<std::uint64_t>(StringHash64(text, false)),
              Crc64(exact.data(), exact.size()));
    EXPECT_EQ(static_cast<std::uint64_t>(StringHash64(text, true)),
              Crc64(folded.data(), folded.size()));
  }
  EXPECT_NE(StringHash64(u"\u00C4", true), StringHash64(u"\u00E4", true));
}

TEST(AllocBlock, GivesSeparateWritableBlocks) {
  // Released at program end with the table; the sanitizer build would report a leak.
  auto* a = static_cast<unsigned char*>(AllocBlock(100));
  auto* b = static_cast<unsigned char*>(AllocBlock(65535));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  std::memset(a, 1, 100);
  std::memset(b, 2, 65535);
  EXPECT_EQ(a[99], 1);
  EXPECT_EQ(b[65534], 2);
}

}  // namespace
}  // namespace vemo
