// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key map: "43=a" per line, CR LF between lines. Key = a MIDI message's first data byte
// as two hex digits (case ignored), value = upper-cased text whose first character is the key.
// A key may also name a kind of message and a channel ("n43", "cc40/1", "pc05", "43/10") or a
// note by name ("C4", "C#4/2"), a value modifiers, named keys or an action ("+1", "{Space}",
// "{Octave+}", see key_chord.h); a line starting with "#" or ";" is a comment, one starting
// with "@" a setting (key_map_settings.h). The map itself stores every "key=value" line as
// before; what its keys match is read by ReadKeyMapKey.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_map_settings.h"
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

// How many lines ForEachKeyMapLine visits, at most what a map's Reserve takes.
std::int32_t KeyMapLineCount(std::u16string_view text);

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

// A comment: the first character after the leading spaces is "#" or ";". It adds no entry that
// anything matches (no key starts with either) and is no mistake.
inline bool IsKeyMapComment(std::u16string_view line) {
  const std::size_t first = line.find_first_not_of(u' ');
  return first != std::u16string_view::npos && (line[first] == u'#' || line[first] == u';');
}

// Which messages a key matches.
enum class KeyMapKeyKind : std::uint8_t {
  AnyMessage,     // "43": any message with that first data byte (system-exclusive: 00)
  Note,           // "n43": note-on and note-off
  ControlChange,  // "cc40": that controller; it holds its key while at 64 or above
  ProgramChange,  // "pc05": that program
};

struct KeyMapKey {
  KeyMapKeyKind kind = KeyMapKeyKind::AnyMessage;
  std::uint8_t firstData = 0;
  std::int8_t channel = -1;  // 0-15 ("/1"-"/16"); -1: any channel

  // Of the lines that match a message, the most specific wins; the first among equals.
  int Specificity() const { return (kind != KeyMapKeyKind::AnyMessage ? 1 : 0) + (channel >= 0 ? 1 : 0); }
  friend bool operator==(const KeyMapKey&, const KeyMapKey&) = default;
};

enum class KeyMapKeyProblem : std::uint8_t {
  None,
  NoMessageHasIt,  // not HH, nHH, ccHH or pcHH (HH two hex digits) nor a note name: "n4",
                   // "cc400", "x40", "43 "
  BadChannel,      // a good key, but "/" is not followed by 1-16: "cc40/17", "43/", "43/x"
  // Written as a note name, but none ("H4", "C10", "B#9"):
  NoteLetter,      // a letter other than A-G before an octave
  NoteOctave,      // A-G, but an octave outside -1..9
  NoteOutOfRange,  // past the notes 0-127 (C-1 to G9): "G#9", "B#9", "Cb-1"
};

// Reads a key, any letter case: HH, nHH, ccHH or pcHH, or a note name, then optionally "/C"
// with C = 1..16. Two hex digits before "/" are always the plain form: "cc/2" is key CC on
// channel 2. A note name is a letter A-G, an optional "#" or "b", and an octave -1 to 9, with
// middle C (60) C4, optionally after "n": "C4", "C#4", "Db4", "nC4", "C4/2"; it matches
// note-on and note-off of that note, as "n3C" does. As two hex digits ("C4", "A4") it would
// name a first data byte of 0x80 or more, which no MIDI data byte has.
KeyMapKeyProblem ReadKeyMapKey(std::u16string_view key, KeyMapKey& read);

// What a note name spelled in hex digits ("C4", "nC4", "A4/2") read as before there were note
// names: the plain key or note key of a first data byte of 0x80 or more, which only a
// malformed message has. The map answers such messages by that reading too, so that no line
// loses what it matched. None for every other key.
std::optional<KeyMapKey> HexReadingOfNoteName(std::u16string_view key);
// The same for a key already read without a problem (`read` is what ReadKeyMapKey made of
// `key`), which then is not read again.
std::optional<KeyMapKey> HexReadingOfNoteName(std::u16string_view key, const KeyMapKey& read);

// A note's name as a key is written, with sharps: 60 -> "C4", 61 -> "C#4", 0 -> "C-1".
std::u16string NoteNameOf(std::uint8_t note);

// Whether a key matches a message (status byte, first data byte). A system message has no
// channel, and system-exclusive matches as first data byte 00.
bool KeyMatchesMessage(const KeyMapKey& key, std::uint8_t status, std::uint8_t firstData);

// The key a user writes for a message: "43" for a note (and any other message), "cc40" for a
// control change, "pc05" for a program change; hex digits upper-case. System-exclusive: "00".
std::u16string KeyMapKeyTextOf(std::uint8_t status, std::uint8_t firstData);

// The 26 lines the editor starts with, joined by CR LF.
const std::u16string& DefaultKeyMapText();

// Builds a new map from the whole text; bad lines are skipped without a word.
std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text);

// The same, rebuilt from scratch into an existing map (made with TKeyMap::IgnoreCase) whose
// storage is kept: what an editor that rebuilds on every keystroke wants. With settings, the
// text's "@name=value" lines are read into it in the same pass (see key_map_settings.h); the
// map keeps storing them as the entries they always were, which no message matches.
void ApplyKeyMap(std::u16string_view text, TKeyMap& map, KeyMapSettings* settings = nullptr);

}  // namespace vemo
