#include "key_map_diagnostics.h"

#include <string>
#include <unordered_map>

#include "key_translator.h"
#include "qz_utils.h"

namespace vemo {
namespace {

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsReachableKey(std::u16string_view key) {
  return key.size() == 2 && IsHexDigit(key[0]) && IsHexDigit(key[1]);
}

}  // namespace

std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text) {
  using Problem = KeyMapLineDiagnostic::Problem;
  std::vector<KeyMapLineDiagnostic> problems;
  TStringArray lines;
  SplitString(text, u"\r\n", lines);

  // First line that holds each reachable key, by its case-folded text.
  std::unordered_map<std::u16string, int> firstEntry;
  std::u16string key;
  std::u16string value;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i);
    const std::u16string trimmed = TrimChar(lines[i], u' ');
    if (trimmed.empty()) continue;
    SplitAt(trimmed, u"=", key, value);
    if (key.empty() || value.empty()) {
      problems.push_back({line, Problem::NoEntry, -1});
      continue;
    }
    if (!IsReachableKey(key)) {
      problems.push_back({line, Problem::Unreachable, -1});
      continue;
    }
    const auto [winner, inserted] = firstEntry.try_emplace(AsciiLowerCase(key), line);
    if (!inserted) {
      problems.push_back({line, Problem::Hidden, winner->second});
      continue;
    }
    if (!VirtualKeyOf(value)) problems.push_back({line, Problem::NeverTypes, -1});
  }
  return problems;
}

}  // namespace vemo
