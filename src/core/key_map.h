// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key map: "43=a" per line, CR LF between lines. Key = a MIDI message's first data byte
// as two hex digits (case ignored), value = upper-cased text whose first character is the key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/qz_collection.h"

namespace vemo {

using TKeyMap = TqzCollection<std::u16string>;

inline constexpr std::u16string_view kKeyMapLineBreak = u"\r\n";  // a lone CR or LF stays inside its line

// One line of a key map text as the map reads it: trimmed of U+0020 only, split at its first
// "=". A line with no "=" or an empty key or value adds no entry.
struct KeyMapLine {
  enum class Kind : std::uint8_t { Blank, NoEntry, Entry };
  Kind kind = Kind::Blank;
  std::u16string_view key;    // for Entry
  std::u16string_view value;  // for Entry
};

inline KeyMapLine ReadKeyMapLine(std::u16string_view line) {
  const std::size_t first = line.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  line = line.substr(first, line.find_last_not_of(u' ') - first + 1);
  const std::size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos || equals == 0 || equals + 1 == line.size()) {
    return {KeyMapLine::Kind::NoEntry, {}, {}};
  }
  return {KeyMapLine::Kind::Entry, line.substr(0, equals), line.substr(equals + 1)};
}

// Calls visit(line, index) for each line of the text, split at CR LF, with 0-based indexes;
// views into the text, so nothing is allocated per line.
template <typename Visit>
void ForEachKeyMapLine(std::u16string_view text, Visit&& visit) {
  int index = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kKeyMapLineBreak, start);
    if (end == std::u16string_view::npos) {
      visit(text.substr(start), index);
      return;
    }
    visit(text.substr(start, end - start), index);
    start = end + kKeyMapLineBreak.size();
    ++index;
  }
}

// The first data byte a key stands for when it is exactly two hex digits, in either case; none
// for any other key, since no message has that key text.
inline std::optional<std::uint8_t> FirstDataOfKey(std::u16string_view key) {
  auto digit = [](char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  if (key.size() != 2) return std::nullopt;
  const int high = digit(key[0]);
  const int low = digit(key[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// The 26 lines the editor starts with, joined by CR LF.
const std::u16string& DefaultKeyMapText();

// Builds a new map from the whole text; bad lines are skipped without a word.
std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text);

// The same, rebuilt from scratch into an existing map (made with TKeyMap::IgnoreCase) whose
// storage is kept: what an editor that rebuilds on every keystroke wants.
void ApplyKeyMap(std::u16string_view text, TKeyMap& map);

}  // namespace vemo
