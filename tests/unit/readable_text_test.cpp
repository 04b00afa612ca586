// SPDX-License-Identifier: GPL-3.0-or-later
// How a name that a service gave as bytes is shown: valid UTF-8 as it is, other bytes escaped.

#include <gtest/gtest.h>

#include <string>

#include "core/readable_text.h"

namespace vemo {
namespace {

TEST(ReadableUtf8, KeepsValidUtf8AndEscapesEveryOtherByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII", "system:midi_capture_1", "system:midi_capture_1"},
      {"two, three and four bytes", "caf\xC3\xA9 \xE7\xAB\xAF\xE5\x8F\xA3 \xF0\x9F\x8E\xB9", "caf\xC3\xA9 \xE7\xAB\xAF\xE5\x8F\xA3 \xF0\x9F\x8E\xB9"},
      {"Latin-1", "caf\xE9", "caf\\xE9"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short by the end", "ab\xE7\xAB", "ab\\xE7\\xAB"},
      {"a sequence cut short by ASCII", "\xE7\xAB" "b", "\\xE7\\xABb"},
      {"overlong forms", "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF \\xF0\\x80\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"bytes never in UTF-8", "\xFE\xFF", "\\xFE\\xFF"},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableUtf8(c.bytes), c.shown) << c.what;
}

}  // namespace
}  // namespace vemo
