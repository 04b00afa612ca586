// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/midi_message.h"
#include "core/qz_utils.h"

namespace vemo {

namespace {

constexpr char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

// "1".."16" (a leading zero allowed: "01"); -1 otherwise.
int ChannelNumber(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 2) return -1;
  int n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n >= 1 && n <= 16 ? n : -1;
}

// What a key's form (the part before "/") is as a note name.
enum class NoteForm : std::uint8_t { NotOne, Note, BadLetter, BadOctave, OutOfRange };

// A letter, an optional "#" or "b", and an octave of one digit or "-1"; with A-G and octaves
// -1..9 a note. The shapes that are near misses ("H4", "C10", "C-2") are told apart from
// what has no likeness to a note ("x40", "cc40").
NoteForm ReadNoteForm(std::u16string_view form, int& note) {
  if (form.size() < 2) return NoteForm::NotOne;
  const char16_t letter = LowerAscii(form[0]);
  if (letter < u'a' || letter > u'z') return NoteForm::NotOne;
  std::size_t at = 1;
  int accidental = 0;
  if (form[at] == u'#') {
    accidental = 1;
    ++at;
  } else if (LowerAscii(form[at]) == u'b' && at + 1 < form.size()) {
    accidental = -1;
    ++at;
  }
  std::u16string_view octaveText = form.substr(at);
  const bool negative = !octaveText.empty() && octaveText[0] == u'-';
  if (negative) octaveText.remove_prefix(1);
  if (octaveText.empty() || octaveText.size() > 3) return NoteForm::NotOne;
  int octave = 0;
  for (char16_t c : octaveText) {
    if (c < u'0' || c > u'9') return NoteForm::NotOne;
    octave = octave * 10 + (c - u'0');
  }
  if (negative) octave = -octave;
  const bool goodOctave = octaveText.size() == 1 && (negative ? octave == -1 : true);
  static constexpr int kPitchOfLetter[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (letter > u'g') return goodOctave ? NoteForm::BadLetter : NoteForm::NotOne;
  if (!goodOctave) return NoteForm::BadOctave;
  note = (octave + 1) * 12 + kPitchOfLetter[letter - u'a'] + accidental;
  return note >= 0 && note <= 127 ? NoteForm::Note : NoteForm::OutOfRange;
}

}  // namespace

std::u16string NoteNameOf(std::uint8_t note) {
  static constexpr std::u16string_view kNames[] = {u"C", u"C#", u"D", u"D#", u"E", u"F",
                                                   u"F#", u"G", u"G#", u"A", u"A#", u"B"};
  std::u16string name(kNames[note % 12]);
  const int octave = note / 12 - 1;
  if (octave < 0) name += u'-';
  name += static_cast<char16_t>(u'0' + (octave < 0 ? -octave : octave));
  return name;
}

KeyMapKeyProblem ReadKeyMapKey(std::u16string_view key, KeyMapKey& read) {
  read = {};
  const std::size_t slash = key.find(u'/');
  const std::u16string_view form = key.substr(0, slash);
  // A note name, bare or after "n" (after "n" only: "n4" is no try at a note).
  int note = 0;
  const bool prefixed = !form.empty() && LowerAscii(form[0]) == u'n';
  switch (ReadNoteForm(prefixed ? form.substr(1) : form, note)) {
    case NoteForm::NotOne: break;
    case NoteForm::BadLetter: return KeyMapKeyProblem::NoteLetter;
    case NoteForm::BadOctave: return KeyMapKeyProblem::NoteOctave;
    case NoteForm::OutOfRange: return KeyMapKeyProblem::NoteOutOfRange;
    case NoteForm::Note: {
      read.kind = KeyMapKeyKind::Note;
      read.firstData = static_cast<std::uint8_t>(note);
      if (slash == std::u16string_view::npos) return KeyMapKeyProblem::None;
      const int channel = ChannelNumber(key.substr(slash + 1));
      if (channel < 0) return KeyMapKeyProblem::BadChannel;
      read.channel = static_cast<std::int8_t>(channel - 1);
      return KeyMapKeyProblem::None;
    }
  }
  std::u16string_view hex = form;
  if (form.size() == 3 && LowerAscii(form[0]) == u'n') {
    read.kind = KeyMapKeyKind::Note;
    hex = form.substr(1);
  } else if (form.size() == 4 && LowerAscii(form[1]) == u'c' &&
             (LowerAscii(form[0]) == u'c' || LowerAscii(form[0]) == u'p')) {
    read.kind = LowerAscii(form[0]) == u'c' ? KeyMapKeyKind::ControlChange : KeyMapKeyKind::ProgramChange;
    hex = form.substr(2);
  }
  const std::optional<std::uint8_t> firstData = FirstDataOfKey(hex);
  if (!firstData) return KeyMapKeyProblem::NoMessageHasIt;
  read.firstData = *firstData;
  if (slash == std::u16string_view::npos) return KeyMapKeyProblem::None;
  const int channel = ChannelNumber(key.substr(slash + 1));
  if (channel < 0) return KeyMapKeyProblem::BadChannel;
  read.channel = static_cast<std::int8_t>(channel - 1);
  return KeyMapKeyProblem::None;
}

std::optional<KeyMapKey> HexReadingOfNoteName(std::u16string_view key) {
  KeyMapKey read;
  if (ReadKeyMapKey(key, read) != KeyMapKeyProblem::None) return std::nullopt;
  return HexReadingOfNoteName(key, read);
}

std::optional<KeyMapKey> HexReadingOfNoteName(std::u16string_view key, const KeyMapKey& asRead) {
  if (asRead.kind != KeyMapKeyKind::Note) return std::nullopt;
  KeyMapKey read = asRead;
  const std::u16string_view form = key.substr(0, key.find(u'/'));
  const bool prefixed = form.size() == 3 && LowerAscii(form[0]) == u'n';
  const std::optional<std::uint8_t> hex = FirstDataOfKey(prefixed ? form.substr(1) : form);
  if (!hex || (form.size() != 2 && !prefixed)) return std::nullopt;
  read.kind = prefixed ? KeyMapKeyKind::Note : KeyMapKeyKind::AnyMessage;
  read.firstData = *hex;
  return read;
}

bool KeyMatchesMessage(const KeyMapKey& key, std::uint8_t status, std::uint8_t firstData) {
  if (key.firstData != (status == midi::kSystemExclusive ? 0 : firstData)) return false;
  const midi::Kind kind = midi::KindOf(status);
  if (key.channel >= 0 && (kind == midi::Kind::System || static_cast<int>(midi::ChannelOf(status)) != key.channel)) {
    return false;
  }
  switch (key.kind) {
    case KeyMapKeyKind::AnyMessage: return true;
    case KeyMapKeyKind::Note: return kind == midi::Kind::NoteOn || kind == midi::Kind::NoteOff;
    case KeyMapKeyKind::ControlChange: return kind == midi::Kind::ControlChange;
    case KeyMapKeyKind::ProgramChange: return kind == midi::Kind::ProgramChange;
  }
  return false;
}

std::u16string KeyMapKeyTextOf(std::uint8_t status, std::uint8_t firstData) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const std::uint8_t data = status == midi::kSystemExclusive ? 0 : firstData;
  std::u16string text;
  if (midi::KindOf(status) == midi::Kind::ControlChange) text = u"cc";
  if (midi::KindOf(status) == midi::Kind::ProgramChange) text = u"pc";
  text += kDigits[data >> 4];
  text += kDigits[data & 0x0F];
  return text;
}

const std::u16string& DefaultKeyMapText() {
  static const std::u16string text =
      u"43=a\r\n44=s\r\n45=d\r\n46=f\r\n47=g\r\n48=h\r\n49=j\r\n4a=k\r\n"
      u"50=z\r\n51=x\r\n52=c\r\n53=c\r\n54=v\r\n55=b\r\n56=n\r\n57=m\r\n"
      u"20=q\r\n21=w\r\n1f=e\r\n60=r\r\n63=t\r\n65=y\r\n64=u\r\n66=i\r\n"
      u"61=1\r\n62=2";
  return text;
}

std::int32_t KeyMapLineCount(std::u16string_view text) {
  std::size_t lines = 1;
  for (std::size_t at = text.find(kKeyMapLineBreak); at != std::u16string_view::npos;
       at = text.find(kKeyMapLineBreak, at + kKeyMapLineBreak.size())) {
    ++lines;
  }
  return static_cast<std::int32_t>(std::min<std::size_t>(lines, std::numeric_limits<std::int32_t>::max()));
}

// The map is rebuilt on every edit of its text, so this is one pass over views of the text
// with a single allocation for the items: the same lines as SplitString (CR LF), then
// CleanStrings, then SplitAt ("=") would give, without the arrays in between.
void ApplyKeyMap(std::u16string_view text, TKeyMap& map, KeyMapSettings* settings) {
  QzAssert(map.IgnoresCase());
  map.Clear();
  if (settings != nullptr) *settings = {};
  if (text.empty()) return;

  map.Reserve(KeyMapLineCount(text));

  KeyMapSettingsReader reader;
  ForEachKeyMapLine(text, [&map, &reader, settings](std::u16string_view lineText, int index) {
    if (settings != nullptr && IsKeyMapSettingLine(lineText)) reader.Read(lineText, index);
    // Nothing else is checked: a key no message produces or a value naming no key is stored
    // and simply never leads to a keystroke.
    const KeyMapLine line = ReadKeyMapLine(lineText);
    if (line.kind == KeyMapLine::Kind::Entry) map.Add(AsciiUpperCase(line.value), line.key);
  });
  if (settings != nullptr) *settings = reader.Settings();
}

std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text) {
  auto map = std::make_unique<TKeyMap>(TKeyMap::IgnoreCase);
  ApplyKeyMap(text, *map);
  return map;
}

}  // namespace vemo
