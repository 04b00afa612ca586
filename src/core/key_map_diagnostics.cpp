// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_diagnostics.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/key_map.h"
#include "core/key_chord.h"
#include "core/qz_utils.h"

namespace vemo {

namespace {

// The first line of each key form: 4 kinds x (16 channels + any) x 256 data bytes.
std::size_t FormIndex(const KeyMapKey& key) {
  const auto channel = static_cast<std::size_t>(key.channel + 1);
  return (static_cast<std::size_t>(key.kind) * 17 + channel) * 256 + key.firstData;
}

}  // namespace

// Rerun on every edit of the editor, so one pass over views of the text without an
// allocation per line; each line is read exactly as the map reads it.
std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text, TKeyMap* map) {
  using Problem = KeyMapLineDiagnostic::Problem;
  std::vector<KeyMapLineDiagnostic> problems;
  if (map != nullptr) {
    QzAssert(map->IgnoresCase());
    map->Clear();
    if (!text.empty()) map->Reserve(KeyMapLineCount(text));
  }
  if (text.empty()) return problems;

  // The first line that holds each key form (same form and channel: the same key).
  std::vector<int> firstEntry(4 * 17 * 256, -1);
  ForEachKeyMapLine(text, [&](std::u16string_view lineText, int line) {
    const KeyMapLine read = ReadKeyMapLine(lineText);
    // The map stores every entry line, a comment with "=" included, as ApplyKeyMap does.
    if (map != nullptr && read.kind == KeyMapLine::Kind::Entry) map->Add(AsciiUpperCase(read.value), read.key);
    if (read.kind == KeyMapLine::Kind::Blank || IsKeyMapComment(lineText)) return;
    if (read.kind == KeyMapLine::Kind::NoEntry) {
      problems.push_back({line, Problem::NoEntry, -1});
      return;
    }
    KeyMapKey key;
    switch (ReadKeyMapKey(read.key, key)) {
      case KeyMapKeyProblem::None:
        break;
      case KeyMapKeyProblem::NoMessageHasIt:
        problems.push_back({line, Problem::Unreachable, -1});
        return;
      case KeyMapKeyProblem::BadChannel:
        problems.push_back({line, Problem::BadChannel, -1});
        return;
    }
    int& first = firstEntry[FormIndex(key)];
    if (first >= 0) {
      problems.push_back({line, Problem::Hidden, first});
      return;
    }
    first = line;
    ChordProblem why = ChordProblem::None;
    if (ParseKeyChord(read.value, &why)) return;
    switch (why) {
      case ChordProblem::UnknownName:
        problems.push_back({line, Problem::UnknownKeyName, -1});
        break;
      case ChordProblem::ModifiersOnly:
        problems.push_back({line, Problem::NoKeyAfterModifiers, -1});
        break;
      case ChordProblem::AltNeedsBraces:
        problems.push_back({line, Problem::AltNeedsBraces, -1});
        break;
      case ChordProblem::None:
      case ChordProblem::NoKey:
        problems.push_back({line, Problem::NeverTypes, -1});
        break;
    }
  });
  return problems;
}

}  // namespace vemo
