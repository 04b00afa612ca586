// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings in the key map text: a line whose first character after its leading spaces is "@"
// reads "@name=value" ("@transpose=-12", "@fold=on", "@Hold = 40"), any letter case, spaces
// at its ends and around the "=" ignored. Every known setting is one row of a registry that
// says its range (whole numbers) or its words; the map's text is read into KeyMapSettings once
// per rebuild. Of two good lines for one setting the first wins; a bad line sets nothing.
//
// Threading: plain functions and values; safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vemo {

enum class KeyMapSettingId : std::uint8_t {
  Transpose,  // semitones the notes are moved by at start
  Fold,       // unmapped notes moved by octaves to where a line maps them
  Sharps,     // what an unmapped note becomes when no octave maps it
  Hold,       // key timing, milliseconds each (0: off)
  Gap,
  Lead,
  Stagger,
  Frame,
};
inline constexpr std::size_t kKeyMapSettingCount = 8;

// What "@sharps=" says of a note that no line maps, in no octave when folding.
enum class SharpsRule : std::uint8_t {
  Drop,     // types nothing (as without the setting)
  Nearest,  // the neighbour semitone that a line maps, the lower of two
  Up,       // the semitone above
  Down,     // the semitone below
};

struct KeyMapSettings {
  int transpose = 0;  // semitones, the shift at start
  bool fold = false;
  SharpsRule sharps = SharpsRule::Drop;
  // Key timing in milliseconds, 0 = off; nullopt where the map does not say (the timing stage
  // then takes its own default).
  std::optional<int> holdMs;
  std::optional<int> gapMs;
  std::optional<int> leadMs;
  std::optional<int> staggerMs;
  std::optional<int> frameMs;

  friend bool operator==(const KeyMapSettings&, const KeyMapSettings&) = default;
};

// One known setting.
struct KeyMapSettingInfo {
  enum class Unit : std::uint8_t { Semitones, Milliseconds, Word };
  KeyMapSettingId id;
  std::u16string_view name;  // without "@", lower case
  Unit unit;
  int min = 0;  // for numbers: the whole numbers min..max
  int max = 0;
  std::array<std::u16string_view, 4> words{};  // for Word: what may be written, lower case
};

// Every setting, in the order of KeyMapSettingId.
std::span<const KeyMapSettingInfo> KeyMapSettingRegistry();

// The setting of that name (without "@"), any letter case; nullptr for an unknown one.
const KeyMapSettingInfo* FindKeyMapSetting(std::u16string_view name);

// Whether a line is a setting: "@" is its first character after its leading spaces. Such a
// line is never a key map entry that a message matches (no key starts with "@").
bool IsKeyMapSettingLine(std::u16string_view line);

// One setting line as read.
struct KeyMapSettingLine {
  enum class Problem : std::uint8_t {
    None,
    UnknownName,  // no setting of that name
    BadValue,     // no "=", or a value that is not a whole number in range / not one of the words
  };
  Problem problem = Problem::None;
  std::u16string_view name;              // between "@" and "=", spaces trimmed
  const KeyMapSettingInfo* info = nullptr;  // unless UnknownName
  int value = 0;  // for None: the number, or the index of the word in info->words
};

// Reads a line for which IsKeyMapSettingLine holds.
KeyMapSettingLine ReadKeyMapSettingLine(std::u16string_view line);

// Sets the setting a good line names.
void StoreKeyMapSetting(const KeyMapSettingLine& line, KeyMapSettings& settings);

// The settings of a whole key map text (lines split at CR LF); defaults where none is set.
KeyMapSettings ReadKeyMapSettings(std::u16string_view text);

// Reads the settings one line at a time, the first good line of each setting winning: what
// a single pass over the text (the map's rebuild, the diagnostics) uses.
class KeyMapSettingsReader {
 public:
  // Reads a setting line; returns what was read and, when an earlier line already set the
  // same setting, that line's index in *earlierLine (else -1).
  KeyMapSettingLine Read(std::u16string_view line, int index, int* earlierLine = nullptr);
  const KeyMapSettings& Settings() const { return settings_; }

 private:
  KeyMapSettings settings_;
  std::array<int, kKeyMapSettingCount> firstLine_ = [] {
    std::array<int, kKeyMapSettingCount> lines{};
    lines.fill(-1);
    return lines;
  }();
};

}  // namespace vemo
