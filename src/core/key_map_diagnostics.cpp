// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_diagnostics.h"

#include <array>
#include <cstddef>
#include <optional>

#include "core/key_map.h"
#include "core/key_translator.h"

namespace vemo {
namespace {

// The value of a hex digit, or -1.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The byte a key of exactly two hex digits stands for (case ignored); none for any other key:
// no message has that key text.
std::optional<std::size_t> ReachableKey(std::u16string_view key) {
  if (key.size() != 2) return std::nullopt;
  const int high = HexValue(key[0]);
  const int low = HexValue(key[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::size_t>(high * 16 + low);
}

}  // namespace

// Rerun on every edit of the editor, so one pass over views of the text without an
// allocation per line; each line is read exactly as the map reads it.
std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text) {
  using Problem = KeyMapLineDiagnostic::Problem;
  std::vector<KeyMapLineDiagnostic> problems;
  if (text.empty()) return problems;

  // The first line that holds each reachable key.
  std::array<int, 256> firstEntry;
  firstEntry.fill(-1);
  ForEachKeyMapLine(text, [&](std::u16string_view lineText, int line) {
    const KeyMapLine read = ReadKeyMapLine(lineText);
    if (read.kind == KeyMapLine::Kind::Blank) return;
    if (read.kind == KeyMapLine::Kind::NoEntry) {
      problems.push_back({line, Problem::NoEntry, -1});
      return;
    }
    const std::optional<std::size_t> key = ReachableKey(read.key);
    if (!key) {
      problems.push_back({line, Problem::Unreachable, -1});
      return;
    }
    if (firstEntry[*key] >= 0) {
      problems.push_back({line, Problem::Hidden, firstEntry[*key]});
      return;
    }
    firstEntry[*key] = line;
    if (!VirtualKeyOf(read.value)) problems.push_back({line, Problem::NeverTypes, -1});
  });
  return problems;
}

}  // namespace vemo
