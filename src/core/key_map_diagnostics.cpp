// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_diagnostics.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/key_map.h"
#include "core/key_translator.h"

namespace vemo {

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
    const std::optional<std::uint8_t> key = FirstDataOfKey(read.key);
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
