// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names in the key map (key names, actions, settings) match in any letter case, ASCII only: a
// user's "SPACE" is {Space}, but no other script's case rules apply.
//
// Threading: plain functions; safe from any thread.

#include <cstddef>
#include <string_view>

namespace vemo {

constexpr char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

constexpr bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace vemo
