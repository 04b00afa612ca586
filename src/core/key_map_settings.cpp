// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map_settings.h"

#include <cstddef>

#include "core/ascii_case.h"
#include "core/key_map.h"

namespace vemo {

namespace {

using Unit = KeyMapSettingInfo::Unit;

// Key timing up to a second: longer holds or gaps make a song unplayable, not a game happy.
constexpr int kMaxMilliseconds = 1000;

constexpr std::array<KeyMapSettingInfo, kKeyMapSettingCount> kSettings = {{
    {KeyMapSettingId::Transpose, u"transpose", Unit::Semitones, -48, 48, {}},
    {KeyMapSettingId::Fold, u"fold", Unit::Word, 0, 0, {u"off", u"on"}},
    {KeyMapSettingId::Sharps, u"sharps", Unit::Word, 0, 0, {u"drop", u"nearest", u"up", u"down"}},
    {KeyMapSettingId::Hold, u"hold", Unit::Milliseconds, 0, kMaxMilliseconds, {}},
    {KeyMapSettingId::Gap, u"gap", Unit::Milliseconds, 0, kMaxMilliseconds, {}},
    {KeyMapSettingId::Lead, u"lead", Unit::Milliseconds, 0, kMaxMilliseconds, {}},
    {KeyMapSettingId::Stagger, u"stagger", Unit::Milliseconds, 0, kMaxMilliseconds, {}},
    {KeyMapSettingId::Frame, u"frame", Unit::Milliseconds, 0, kMaxMilliseconds, {}},
    {KeyMapSettingId::Pedal, u"pedal", Unit::ControllerValue, 1, 64, {}},
}};


std::u16string_view TrimSpaces(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// A whole number with an optional sign; none past a few digits (out of every range anyway).
std::optional<int> WholeNumber(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 6) return std::nullopt;
  int n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return negative ? -n : n;
}

}  // namespace

std::span<const KeyMapSettingInfo> KeyMapSettingRegistry() { return kSettings; }

const KeyMapSettingInfo* FindKeyMapSetting(std::u16string_view name) {
  for (const KeyMapSettingInfo& info : kSettings) {
    if (SameIgnoringAsciiCase(name, info.name)) return &info;
  }
  return nullptr;
}

bool IsKeyMapSettingLine(std::u16string_view line) {
  const std::size_t first = line.find_first_not_of(u' ');
  return first != std::u16string_view::npos && line[first] == u'@';
}

KeyMapSettingLine ReadKeyMapSettingLine(std::u16string_view line) {
  KeyMapSettingLine read;
  line = TrimSpaces(line);
  line.remove_prefix(1);  // the "@"
  const std::size_t equals = line.find(u'=');
  read.name = TrimSpaces(line.substr(0, equals));
  read.info = FindKeyMapSetting(read.name);
  if (read.info == nullptr) {
    read.problem = KeyMapSettingLine::Problem::UnknownName;
    return read;
  }
  read.problem = KeyMapSettingLine::Problem::BadValue;
  if (equals == std::u16string_view::npos) return read;
  const std::u16string_view value = TrimSpaces(line.substr(equals + 1));
  if (read.info->unit == Unit::Word) {
    for (std::size_t i = 0; i < read.info->words.size() && !read.info->words[i].empty(); ++i) {
      if (SameIgnoringAsciiCase(value, read.info->words[i])) {
        read.value = static_cast<int>(i);
        read.problem = KeyMapSettingLine::Problem::None;
      }
    }
    return read;
  }
  const std::optional<int> number = WholeNumber(value);
  if (number && *number >= read.info->min && *number <= read.info->max) {
    read.value = *number;
    read.problem = KeyMapSettingLine::Problem::None;
  }
  return read;
}

void StoreKeyMapSetting(const KeyMapSettingLine& line, KeyMapSettings& settings) {
  if (line.problem != KeyMapSettingLine::Problem::None || line.info == nullptr) return;
  switch (line.info->id) {
    case KeyMapSettingId::Transpose: settings.transpose = line.value; break;
    case KeyMapSettingId::Fold: settings.fold = line.value == 1; break;
    case KeyMapSettingId::Sharps: settings.sharps = static_cast<SharpsRule>(line.value); break;
    case KeyMapSettingId::Hold: settings.holdMs = line.value; break;
    case KeyMapSettingId::Gap: settings.gapMs = line.value; break;
    case KeyMapSettingId::Lead: settings.leadMs = line.value; break;
    case KeyMapSettingId::Stagger: settings.staggerMs = line.value; break;
    case KeyMapSettingId::Frame: settings.frameMs = line.value; break;
    case KeyMapSettingId::Pedal: settings.pedalReleaseBelow = line.value; break;
  }
}

KeyMapSettingLine KeyMapSettingsReader::Read(std::u16string_view line, int index, int* earlierLine) {
  if (earlierLine != nullptr) *earlierLine = -1;
  const KeyMapSettingLine read = ReadKeyMapSettingLine(line);
  if (read.problem != KeyMapSettingLine::Problem::None) return read;
  int& first = firstLine_[static_cast<std::size_t>(read.info->id)];
  if (first >= 0) {
    if (earlierLine != nullptr) *earlierLine = first;
    return read;
  }
  first = index;
  StoreKeyMapSetting(read, settings_);
  return read;
}

KeyMapSettings ReadKeyMapSettings(std::u16string_view text) {
  KeyMapSettingsReader reader;
  ForEachKeyMapLine(text, [&reader](std::u16string_view line, int index) {
    if (IsKeyMapSettingLine(line)) reader.Read(line, index);
  });
  return reader.Settings();
}

}  // namespace vemo
