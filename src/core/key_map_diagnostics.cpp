// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_diagnostics.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/key_map.h"
#include "core/key_chord.h"
#include "core/key_map_settings.h"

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
std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text) {
  using Problem = KeyMapLineDiagnostic::Problem;
  std::vector<KeyMapLineDiagnostic> problems;
  if (text.empty()) return problems;

  // The first line that holds each key form (same form and channel: the same key).
  std::vector<int> firstEntry(4 * 17 * 256, -1);
  KeyMapSettingsReader settings;
  ForEachKeyMapLine(text, [&](std::u16string_view lineText, int line) {
    if (IsKeyMapSettingLine(lineText)) {
      int earlier = -1;
      switch (settings.Read(lineText, line, &earlier).problem) {
        case KeyMapSettingLine::Problem::None:
          if (earlier >= 0) problems.push_back({line, Problem::RepeatedSetting, earlier});
          break;
        case KeyMapSettingLine::Problem::UnknownName:
          problems.push_back({line, Problem::UnknownSetting, -1});
          break;
        case KeyMapSettingLine::Problem::BadValue:
          problems.push_back({line, Problem::BadSettingValue, -1});
          break;
      }
      return;
    }
    const KeyMapLine read = ReadKeyMapLine(lineText);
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
    if (ParseKeyChord(read.value, &why) || ParseMapAction(read.value) != MapAction::None) return;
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
