#include "key_map_diagnostics.h"

#include <array>
#include <cstddef>
#include <optional>

#include "key_translator.h"

namespace vemo {
namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";  // as the map splits its text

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
// allocation per line; the line is read as the map reads it (trimmed of U+0020, split at its
// first "=").
std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text) {
  using Problem = KeyMapLineDiagnostic::Problem;
  std::vector<KeyMapLineDiagnostic> problems;
  if (text.empty()) return problems;

  // The first line that holds each reachable key.
  std::array<int, 256> firstEntry;
  firstEntry.fill(-1);
  auto diagnose = [&](std::u16string_view lineText, int line) {
    const std::size_t first = lineText.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return;  // blank
    lineText = lineText.substr(first, lineText.find_last_not_of(u' ') - first + 1);
    const std::size_t equals = lineText.find(u'=');
    if (equals == std::u16string_view::npos || equals == 0 || equals + 1 == lineText.size()) {
      problems.push_back({line, Problem::NoEntry, -1});
      return;
    }
    const std::optional<std::size_t> key = ReachableKey(lineText.substr(0, equals));
    if (!key) {
      problems.push_back({line, Problem::Unreachable, -1});
      return;
    }
    if (firstEntry[*key] >= 0) {
      problems.push_back({line, Problem::Hidden, firstEntry[*key]});
      return;
    }
    firstEntry[*key] = line;
    if (!VirtualKeyOf(lineText.substr(equals + 1))) problems.push_back({line, Problem::NeverTypes, -1});
  };

  int line = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kLineBreak, start);
    if (end == std::u16string_view::npos) {
      diagnose(text.substr(start), line);
      break;
    }
    diagnose(text.substr(start, end - start), line);
    start = end + kLineBreak.size();
    ++line;
  }
  return problems;
}

}  // namespace vemo
