// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_chord.h"

#include <array>
#include <cstdio>

#include "core/ascii_case.h"

namespace vemo {

namespace {

struct NamedKeyCode {
  std::u16string_view name;
  VirtualKey key;
};

// Every name a value may put in braces; F1-F12 and Numpad0-9 are read apart.
constexpr std::array<NamedKeyCode, 26> kNamedKeys = {{
    {u"Space", 0x20},  {u"Enter", 0x0D},  {u"Tab", 0x09},    {u"Esc", 0x1B},     {u"Backspace", 0x08},
    {u"PgUp", 0x21},   {u"PgDn", 0x22},   {u"End", 0x23},    {u"Home", 0x24},    {u"Left", 0x25},
    {u"Up", 0x26},     {u"Right", 0x27},  {u"Down", 0x28},   {u"Insert", 0x2D},  {u"Delete", 0x2E},
    {u";", 0xBA},      {u"=", 0xBB},      {u",", 0xBC},      {u"-", 0xBD},       {u".", 0xBE},
    {u"/", 0xBF},      {u"`", 0xC0},      {u"[", 0xDB},      {u"\\", 0xDC},      {u"]", 0xDD},
    {u"'", 0xDE},
}};

struct NamedAction {
  std::u16string_view name;
  MapAction action;
};

// One line per action: a value "{Name}" names it.
constexpr std::array<NamedAction, 8> kNamedActions = {{
    {u"Octave+", MapAction::OctaveUp},
    {u"Octave-", MapAction::OctaveDown},
    {u"Transpose+", MapAction::TransposeUp},
    {u"Transpose-", MapAction::TransposeDown},
    {u"Transpose0", MapAction::TransposeReset},
    {u"Pause", MapAction::Pause},
    {u"Play", MapAction::Play},
    {u"Stop", MapAction::Stop},
}};


// "1".."12" or "0".."9" as a number, no leading zero; -1 otherwise.
int SmallNumber(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == u'0')) return -1;
  int n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

std::optional<VirtualKey> DigitOrLetterKey(char16_t c) {
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) return c;
  if (c >= u'a' && c <= u'z') return static_cast<VirtualKey>(c - 0x20);
  return std::nullopt;
}

std::uint8_t ModifierOf(char16_t c) {
  switch (c) {
    case u'+': return kShiftModifier;
    case u'^': return kCtrlModifier;
    case u'!': return kAltModifier;
    case u'#': return kWinModifier;
    default: return 0;
  }
}

std::optional<KeyChord> Fail(ChordProblem* problem, ChordProblem why) {
  if (problem != nullptr) *problem = why;
  return std::nullopt;
}

}  // namespace

std::optional<VirtualKey> NamedKey(std::u16string_view name) {
  if (name.size() == 1) {
    if (const std::optional<VirtualKey> key = DigitOrLetterKey(name[0])) return key;
  }
  for (const NamedKeyCode& named : kNamedKeys) {
    if (SameIgnoringAsciiCase(name, named.name)) return named.key;
  }
  if (name.size() >= 2 && LowerAscii(name[0]) == u'f') {
    const int n = SmallNumber(name.substr(1));
    if (n >= 1 && n <= 12) return static_cast<VirtualKey>(0x70 + n - 1);
  }
  if (name.size() == 7 && SameIgnoringAsciiCase(name.substr(0, 6), u"Numpad")) {
    const int n = SmallNumber(name.substr(6));
    if (n >= 0 && n <= 9) return static_cast<VirtualKey>(0x60 + n);
  }
  return std::nullopt;
}

MapAction ParseMapAction(std::u16string_view value) {
  if (value.size() < 3 || value[0] != u'{') return MapAction::None;
  const std::size_t close = value.find(u'}', 1);
  if (close == std::u16string_view::npos) return MapAction::None;
  const std::u16string_view name = value.substr(1, close - 1);
  for (const NamedAction& named : kNamedActions) {
    if (SameIgnoringAsciiCase(name, named.name)) return named.action;
  }
  return MapAction::None;
}

std::u16string_view MapActionName(MapAction action) {
  for (const NamedAction& named : kNamedActions) {
    if (named.action == action) return named.name;
  }
  return {};
}

std::optional<KeyChord> ParseKeyChord(std::u16string_view value, ChordProblem* problem) {
  if (problem != nullptr) *problem = ChordProblem::None;
  KeyChord chord;
  std::size_t at = 0;
  while (at < value.size() && ModifierOf(value[at]) != 0) chord.modifiers |= ModifierOf(value[at++]);
  if (at == value.size()) {
    // A lone "!", "^" or "#" reads as a character, not as a modifier without its key.
    const bool modifiersOnly = value.size() > 1 || (value.size() == 1 && value[0] == u'+');
    return Fail(problem, modifiersOnly ? ChordProblem::ModifiersOnly : ChordProblem::NoKey);
  }
  const char16_t first = value[at];
  if (const std::optional<VirtualKey> key = DigitOrLetterKey(first)) {
    // "!x" named no key before Alt was written "!", and keeps that meaning: "!{x}" is Alt+X.
    if ((chord.modifiers & kAltModifier) != 0) return Fail(problem, ChordProblem::AltNeedsBraces);
    chord.key = *key;
    return chord;
  }
  if (first != u'{') return Fail(problem, chord.modifiers != 0 ? ChordProblem::ModifiersOnly : ChordProblem::NoKey);
  // The name runs to the next "}": "{]}" is "]".
  const std::size_t close = value.find(u'}', at + 2);
  if (close == std::u16string_view::npos) return Fail(problem, ChordProblem::UnknownName);
  const std::optional<VirtualKey> key = NamedKey(value.substr(at + 1, close - at - 1));
  if (!key) return Fail(problem, ChordProblem::UnknownName);
  chord.key = *key;
  return chord;
}

std::string KeyNameOf(VirtualKey key) {
  if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A)) return std::string(1, static_cast<char>(key));
  if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x70 + 1);
  if (key >= 0x60 && key <= 0x69) return "Numpad" + std::to_string(key - 0x60);
  switch (key) {
    case kLeftShiftKey: return "Shift";
    case kLeftCtrlKey: return "Ctrl";
    case kLeftAltKey: return "Alt";
    case kLeftWinKey: return "Win";
    default: break;
  }
  for (const NamedKeyCode& named : kNamedKeys) {
    if (named.key != key) continue;
    std::string name;
    for (char16_t c : named.name) name += static_cast<char>(c);  // all ASCII
    return name;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(key));
  return hex;
}

std::string KeyChordText(const KeyChord& chord) {
  std::string text;
  for (std::uint8_t bit : {kCtrlModifier, kAltModifier, kShiftModifier, kWinModifier}) {
    if ((chord.modifiers & bit) != 0) text += KeyNameOf(ModifierKey(bit)) + "+";
  }
  return text + KeyNameOf(chord.key);
}

}  // namespace vemo
