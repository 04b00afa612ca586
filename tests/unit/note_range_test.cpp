// SPDX-License-Identifier: GPL-3.0-or-later
// Notes played through maps with note names, shifts, folding and sharps: each case a map, the
// messages played and the keys they give.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_translator.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using Outcome = TranslateResult::Outcome;

// "a|b" -> "a" CR LF "b"
std::u16string MapText(const std::string& lines) {
  std::u16string text;
  for (char c : lines) {
    if (c == '|') {
      text += u"\r\n";
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  return text;
}

// A note name as the monitor writes it, read here on its own: "C4" is 60, "F#2" 42, "C-1" 0.
int NoteNumber(const std::string& name) {
  static const std::string kLetters = "C D EF G A B";
  std::size_t at = 0;
  int note = static_cast<int>(kLetters.find(name[at++]));
  if (name[at] == '#') ++note, ++at;
  if (name[at] == 'b') --note, ++at;
  return note + (std::stoi(name.substr(at)) + 1) * 12;
}

// Plays "+C4 -C4 +C4/2 cc0F=7F pc01": a note-on (velocity 100) or note-off of a note, on
// channel 1 or the one after "/", a control change, a program change; all hex after cc and pc.
void Play(KeyTranslator& translator, const std::string& messages) {
  std::istringstream in(messages);
  std::string m;
  while (in >> m) {
    unsigned channel = 0;
    if (const std::size_t slash = m.find('/'); slash != std::string::npos) {
      channel = static_cast<unsigned>(std::stoi(m.substr(slash + 1)) - 1);
      m.resize(slash);
    }
    if (m[0] == '+' || m[0] == '-') {
      const auto note = static_cast<std::uint8_t>(NoteNumber(m.substr(1)));
      translator.Translate(static_cast<std::uint8_t>((m[0] == '+' ? 0x90 : 0x80) | channel), note, m[0] == '+' ? 100 : 0);
    } else if (m.rfind("cc", 0) == 0) {
      const std::size_t equals = m.find('=');
      translator.Translate(static_cast<std::uint8_t>(0xB0 | channel),
                           static_cast<std::uint8_t>(std::stoi(m.substr(2, equals - 2), nullptr, 16)),
                           static_cast<std::uint8_t>(std::stoi(m.substr(equals + 1), nullptr, 16)));
    } else if (m.rfind("pc", 0) == 0) {
      translator.Translate(static_cast<std::uint8_t>(0xC0 | channel),
                           static_cast<std::uint8_t>(std::stoi(m.substr(2), nullptr, 16)), 0);
    } else {
      ADD_FAILURE() << "bad message " << m;
    }
  }
}

struct PlayCase {
  const char* name;
  std::string map;
  std::string messages;
  std::string typed;
};

void ExpectTyped(const std::vector<PlayCase>& cases) {
  for (const PlayCase& c : cases) {
    test::RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(MapText(c.map));
    Play(translator, c.messages);
    EXPECT_EQ(output.Typed(), c.typed) << c.name;
    // Whatever the shift did, every note ended: no key stays down.
    EXPECT_EQ(output.DownKeys(), "") << c.name;
    EXPECT_EQ(translator.HeldKeyCount(), 0) << c.name;
  }
}

TEST(NoteShift, ActionsShiftTheNotesOfLaterMessagesAndTypeNothing) {
  // Notes C4 (3C) and C5 (48) type A and B; the action lines sit on notes far from them.
  const std::string map = "3c=a|48=b|3d=s|24={Octave+}|25={Octave-}|26={Transpose+}|27={Transpose-}|28={Transpose0}";
  ExpectTyped({
      {"no shift", map, "+C4 -C4", "+A -A"},
      {"an octave up: C4 is looked up as C5", map, "+C2 -C2 +C4 -C4", "+B -B"},
      {"up and down again", map, "+C2 -C2 +C#2 -C#2 +C4 -C4", "+A -A"},
      {"a semitone up: C4 is looked up as C#4", map, "+D2 -D2 +C4 -C4", "+S -S"},
      {"a semitone down from C#4", map, "+D#2 -D#2 +C#4 -C#4", "+A -A"},
      {"back to none", map, "+C2 -C2 +D2 +E2 -E2 -D2 +C4 -C4", "+A -A"},
      {"the action's release does nothing", map, "+C2 +C4 -C2 -C4", "+B -B"},
      // A note sounding while the shift changes is released as the key it pressed.
      {"a sounding note keeps its key", map, "+C4 +C2 -C2 -C4 +C4 -C4", "+A -A +B -B"},
      // A note that pressed nothing releases nothing under the new shift either.
      {"an unmapped note ends under its own shift", map, "+C3 +C2 -C2 -C3 +C4 -C4", "+B -B"},
      // The action notes are not moved off their own lines by the shift they make.
      {"two octaves up from one key", map + "|54=c", "+C2 -C2 +C2 -C2 +C4 -C4", "+C -C"},
      // A shift beyond the map's notes types nothing, and a note moved past 127 neither.
      {"nothing mapped there", map, "+C2 -C2 +C5 -C5", ""},
      {"past the last note", map + "|7f=z", "+C2 -C2 +G8 -G8 +C2 -C2 +G8 -G8", "+Z -Z"},
      // From a controller (taken once on its way up, released below 64) and a program change.
      {"cc line", map + "|cc0f={Octave+}", "cc0F=7F cc0F=70 cc0F=40 +C4 -C4 cc0F=00 cc0F=7F +C4 -C4", "+B -B"},
      {"program change", map + "|pc01={Octave+}|pc02={Transpose0}", "pc01 +C4 -C4 pc02 +C4 -C4", "+B -B +A -A"},
      {"on a channel only", map + "|n30/2={Octave+}", "+C3 -C3 +C4 -C4 +C3/2 -C3/2 +C4 -C4", "+A -A +B -B"},
      // The map's start value; an action then moves on from it.
      {"@transpose", map + "|@transpose=12", "+C4 -C4 +C#2 -C#2 +C4 -C4", "+B -B +A -A"},
      {"@transpose down", "@transpose=-1|3c=a", "+C#4 -C#4", "+A -A"},
      // Reserved actions type nothing and do not shift.
      {"reserved", map + "|29={Pause}|2a={Play}|2b={stop}", "+F2 -F2 +F#2 -F#2 +G2 -G2 +C4 -C4", "+A -A"},
  });
}

TEST(NoteShift, TheTranslatorSaysWhatItDidAndKeepsTheShiftAcrossEditsOfTheMap) {
  test::RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"24={Octave+}\r\ncc0f={Transpose-}\r\n29={Pause}");
  TranslateResult r = translator.Translate(0x90, 0x24, 100);
  EXPECT_EQ(r.outcome, Outcome::Action);
  EXPECT_EQ(r.action, MapAction::OctaveUp);
  EXPECT_EQ(translator.NoteShift(), 12);
  EXPECT_EQ(translator.Translate(0x80, 0x24, 0).outcome, Outcome::ActionDone);
  r = translator.Translate(0xB0, 0x0F, 0x7F);
  EXPECT_EQ(r.outcome, Outcome::Action);
  EXPECT_EQ(r.action, MapAction::TransposeDown);
  EXPECT_EQ(translator.Translate(0xB0, 0x0F, 0x7F).outcome, Outcome::ActionDone);
  EXPECT_EQ(translator.NoteShift(), 11);
  // Reported, for the window to act on.
  r = translator.Translate(0x90, 0x29, 100);
  EXPECT_EQ(r.outcome, Outcome::Action);
  EXPECT_EQ(r.action, MapAction::Pause);
  EXPECT_EQ(translator.NoteShift(), 11);
  // Taken even while presses are withheld: they type nothing.
  translator.WithholdPresses(true);
  translator.Translate(0x90, 0x24, 100);
  EXPECT_EQ(translator.NoteShift(), 23);
  // An edit keeps the shift; a new start value sets it.
  translator.ApplyKeyMap(u"24={Octave+}\r\n3c=a");
  EXPECT_EQ(translator.NoteShift(), 23);
  translator.ApplyKeyMap(u"@transpose=-3\r\n3c=a");
  EXPECT_EQ(translator.NoteShift(), -3);
  translator.ApplyKeyMap(u"@transpose=-3\r\n3c=b");
  EXPECT_EQ(translator.NoteShift(), -3);
  // Never past four octaves either way.
  translator.ApplyKeyMap(u"24={Octave+}\r\n25={Octave-}");
  EXPECT_EQ(translator.NoteShift(), 0);
  for (int i = 0; i < 6; ++i) translator.Translate(0x90, 0x24, 100);
  EXPECT_EQ(translator.NoteShift(), 48);
  for (int i = 0; i < 12; ++i) translator.Translate(0x90, 0x25, 100);
  EXPECT_EQ(translator.NoteShift(), -48);
  EXPECT_EQ(output.Typed(), "");
}

// Genshin's lyre: the white keys C3-B5, written with note names.
const std::string kWhiteKeys =
    "C3=z|D3=x|E3=c|F3=v|G3=b|A3=n|B3=m|C4=a|D4=s|E4=d|F4=f|G4=g|A4=h|B4=j|C5=q|D5=w|E5=e|F5=r|G5=t|A5=y|B5=u";

TEST(NoteNames, AKeyMayBeANoteNameInEveryForm) {
  using Kind = KeyMapKeyKind;
  struct Case {
    std::u16string key;
    KeyMapKeyProblem problem;
    KeyMapKey read;
  };
  const Case cases[] = {
      {u"C4", KeyMapKeyProblem::None, {Kind::Note, 60, -1}},
      {u"c#4", KeyMapKeyProblem::None, {Kind::Note, 61, -1}},
      {u"Db4", KeyMapKeyProblem::None, {Kind::Note, 61, -1}},
      {u"DB4", KeyMapKeyProblem::None, {Kind::Note, 61, -1}},
      {u"bb3", KeyMapKeyProblem::None, {Kind::Note, 58, -1}},
      {u"nC4", KeyMapKeyProblem::None, {Kind::Note, 60, -1}},
      {u"NA4/10", KeyMapKeyProblem::None, {Kind::Note, 69, 9}},
      {u"C4/2", KeyMapKeyProblem::None, {Kind::Note, 60, 1}},
      {u"C-1", KeyMapKeyProblem::None, {Kind::Note, 0, -1}},
      {u"G9", KeyMapKeyProblem::None, {Kind::Note, 127, -1}},
      {u"Cb4", KeyMapKeyProblem::None, {Kind::Note, 59, -1}},
      {u"E#4", KeyMapKeyProblem::None, {Kind::Note, 65, -1}},
      {u"F9", KeyMapKeyProblem::None, {Kind::Note, 125, -1}},
      // Hex forms that are no note name keep their meaning.
      {u"Bb", KeyMapKeyProblem::None, {Kind::AnyMessage, 0xBB, -1}},
      {u"nAb", KeyMapKeyProblem::None, {Kind::Note, 0xAB, -1}},
      {u"cc40", KeyMapKeyProblem::None, {Kind::ControlChange, 0x40, -1}},
      {u"pcA4", KeyMapKeyProblem::None, {Kind::ProgramChange, 0xA4, -1}},
      // Names that are no notes.
      {u"H4", KeyMapKeyProblem::NoteLetter, {}},
      {u"nh#4", KeyMapKeyProblem::NoteLetter, {}},
      {u"C10", KeyMapKeyProblem::NoteOctave, {}},
      {u"C-2", KeyMapKeyProblem::NoteOctave, {}},
      {u"D-0", KeyMapKeyProblem::NoteOctave, {}},
      {u"B#9", KeyMapKeyProblem::NoteOutOfRange, {}},
      {u"G#9", KeyMapKeyProblem::NoteOutOfRange, {}},
      {u"Cb-1", KeyMapKeyProblem::NoteOutOfRange, {}},
      {u"C4/17", KeyMapKeyProblem::BadChannel, {}},
      {u"x40", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"C#", KeyMapKeyProblem::NoMessageHasIt, {}},
  };
  for (const Case& c : cases) {
    KeyMapKey read;
    EXPECT_EQ(ReadKeyMapKey(c.key, read), c.problem) << testing::PrintToString(c.key);
    if (c.problem == KeyMapKeyProblem::None) {
      EXPECT_EQ(read, c.read) << testing::PrintToString(c.key);
    }
  }
  for (int note = 0; note < 128; ++note) {
    KeyMapKey read;
    ASSERT_EQ(ReadKeyMapKey(NoteNameOf(static_cast<std::uint8_t>(note)), read), KeyMapKeyProblem::None) << note;
    EXPECT_EQ(read, (KeyMapKey{Kind::Note, static_cast<std::uint8_t>(note), -1}));
  }
  // Spelled in hex digits, a name also keeps what it matched before: a malformed data byte.
  const std::pair<std::u16string, std::optional<KeyMapKey>> hexReadings[] = {
      {u"C4", KeyMapKey{Kind::AnyMessage, 0xC4, -1}}, {u"a4/2", KeyMapKey{Kind::AnyMessage, 0xA4, 1}},
      {u"nC4", KeyMapKey{Kind::Note, 0xC4, -1}},      {u"C#4", std::nullopt},
      {u"G4", std::nullopt},                           {u"43", std::nullopt},
      {u"nC#4", std::nullopt},                         {u"C-1", std::nullopt},
  };
  for (const auto& [key, hex] : hexReadings) EXPECT_EQ(HexReadingOfNoteName(key), hex) << testing::PrintToString(key);
  EXPECT_EQ(NoteNameOf(60), u"C4");
  EXPECT_EQ(NoteNameOf(1), u"C#-1");
  EXPECT_EQ(DiagnoseKeyMap(u"H4=a\r\nC10=a\r\nB#9=a\r\nC4=a\r\nn3C=b"),
            (std::vector<KeyMapLineDiagnostic>{{0, KeyMapLineDiagnostic::Problem::NotANote, -1},
                                               {1, KeyMapLineDiagnostic::Problem::NotANote, -1},
                                               {2, KeyMapLineDiagnostic::Problem::NotANote, -1},
                                               {4, KeyMapLineDiagnostic::Problem::Hidden, 3}}));
}

TEST(NoteRange, NamesFoldingAndSharpsGiveTheseKeys) {
  const std::string fold = kWhiteKeys + "|@fold=on";
  ExpectTyped({
      {"names", kWhiteKeys, "+C4 -C4 +B5 -B5 +C3 -C3", "+A -A +U -U +Z -Z"},
      // "c3" was the key of a malformed note 0xC3, and stays it.
      {"a name in hex digits", "c3=z|nC4=a", "+C3 -C3 +C4 -C4", "+Z -Z +A -A"},
      {"names with sharps and flats", "C#4=a|Db4=b|nEb4=c|C4/2=d|C4=e", "+C#4 -C#4 +D#4 -D#4 +C4/2 -C4/2 +C4 -C4",
       "+A -A +C -C +D -D +E -E"},
      {"without settings an unmapped note types nothing", kWhiteKeys, "+C#4 -C#4 +C2 -C2 +C7 -C7", ""},
      {"fold up", fold, "+C2 -C2 +B-1 -B-1", "+Z -Z +M -M"},
      {"fold down", fold, "+C7 -C7 +G9 -G9", "+Q -Q +T -T"},
      {"fold: the nearer octave, upward on a tie", "C3=a|C5=b|@fold=on", "+C4 -C4 +C2 -C2 +C7 -C7", "+B -B +A -A +B -B"},
      {"fold leaves sharps that no octave has", fold, "+C#4 -C#4", ""},
      {"fold takes another octave's sharp first", "C#3=x|C4=a|D4=s|@fold=on|@sharps=nearest", "+C#4 -C#4", "+X -X"},
      {"sharps nearest: the lower of two", kWhiteKeys + "|@sharps=nearest", "+C#4 -C#4 +A#5 -A#5", "+A -A +Y -Y"},
      {"sharps nearest: the one mapped", "C4=a|E4=b|@sharps=nearest", "+D#4 -D#4 +C#4 -C#4 +D4 -D4", "+B -B +A -A"},
      {"sharps nearest, no fold: nothing past the range", kWhiteKeys + "|@sharps=nearest", "+C#6 -C#6", ""},
      {"sharps nearest folded", fold + "|@sharps=nearest", "+C#6 -C#6 +F#1 -F#1", "+Q -Q +V -V"},
      {"sharps up", kWhiteKeys + "|@sharps=up", "+C#4 -C#4 +A#5 -A#5", "+S -S +U -U"},
      {"sharps down", kWhiteKeys + "|@sharps=down", "+C#4 -C#4 +C#3 -C#3", "+A -A +Z -Z"},
      {"sharps up then folded", fold + "|@sharps=up", "+A#6 -A#6", "+U -U"},
      {"sharps drop", fold + "|@sharps=drop", "+C#4 -C#4", ""},
      // Only lines that type are where notes fold to; the action keeps its own note.
      {"no folding onto an action", "C1=y|C3={Octave+}|C6=a|@fold=on", "+C4 -C4 +C2 -C2", "+A -A +Y -Y"},
      {"per channel", "C4/2=b|C4=a|@fold=on", "+C5/2 -C5/2 +C5 -C5 +C5/3 -C5/3", "+B -B +A -A +A -A"},
      // A folded note sounding while the shift changes lets go of the key it pressed.
      {"shift while a folded note sounds", fold + "|pc01={Octave-}", "+C7 pc01 -C7 +C7 -C7", "+Q -Q +Q -Q"},
      {"shift and fold", fold + "|@transpose=12", "+C5 -C5 +G9 -G9 +C1 -C1", "+Q -Q +T -T +Z -Z"},
      {"shift below the range, folded", fold + "|@transpose=-24", "+C0 -C0 +C4 -C4", "+Z -Z +Z -Z"},
      {"shift past the range without fold", kWhiteKeys + "|@transpose=-24", "+C0 -C0 +C6 -C6", "+A -A"},
  });
}

TEST(NoteNames, ANameSpelledInHexDigitsStillAnswersTheMalformedByteItMatchedBefore) {
  test::RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"c3=z\r\nnC4=a\r\nA4/2=b\r\n@fold=on\r\n@transpose=1");
  for (const auto& [status, data] : std::vector<std::pair<int, int>>{{0x90, 0xC3}, {0x80, 0xC3}, {0x90, 0xC4}, {0x80, 0xC4},
                                                                     {0xB0, 0xC3}, {0x91, 0xA4}, {0x81, 0xA4}, {0xB1, 0xA4}}) {
    translator.Translate(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data), status < 0x90 ? 0 : 100);
  }
  EXPECT_EQ(output.Typed(), "+Z -Z +A -A +Z -Z +B -B +B -B");
  EXPECT_EQ(translator.HeldKeyCount(), 0);
}

TEST(NoteShift, ActionValuesAreNotMarkedAndUnknownOnesAre) {
  EXPECT_TRUE(DiagnoseKeyMap(u"24={Octave+}\r\ncc0f={transpose0}\r\npc01={OCTAVE-} up\r\n29={Pause}").empty());
  EXPECT_EQ(DiagnoseKeyMap(u"24={Octave}\r\n25=+{Octave+}"),
            (std::vector<KeyMapLineDiagnostic>{{0, KeyMapLineDiagnostic::Problem::UnknownKeyName, -1},
                                               {1, KeyMapLineDiagnostic::Problem::UnknownKeyName, -1}}));
  EXPECT_EQ(ParseMapAction(u"{Transpose-}"), MapAction::TransposeDown);
  EXPECT_EQ(ParseMapAction(u"{Octave+"), MapAction::None);
  EXPECT_EQ(MapActionName(MapAction::TransposeReset), u"Transpose0");
}

}  // namespace
}  // namespace vemo
