// SPDX-License-Identifier: GPL-3.0-or-later
// Notes played through maps with note names, shifts, folding and sharps: each case a map, the
// messages played and the keys they give.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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
