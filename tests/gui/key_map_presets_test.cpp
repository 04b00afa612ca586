// SPDX-License-Identifier: GPL-3.0-or-later
// The ready-made maps as embedded in the program, line by line against the games' layouts, and
// the key text that learning a key inserts for each kind of message.

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "app/key_map_presets.h"
#include "app/learned_key.h"
#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_map_settings.h"
#include "core/key_timing.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

// The map lines of a preset (comments, settings and blank lines left out), key -> value; a
// note's key as "n" and two hex digits whichever way it is written ("C4" is "n3C").
struct ParsedPreset {
  QMap<QString, QString> lines;
  QStringList keysInOrder;
  QStringList settings;  // the "@name=value" lines
  int commentLines = 0;
  bool namesSources = false;
};

QString NoteKey(int note);

QString KeyAsRead(const QString& key) {
  KeyMapKey read;
  if (ReadKeyMapKey(key.toStdU16String(), read) != KeyMapKeyProblem::None || read.kind != KeyMapKeyKind::Note ||
      read.channel >= 0) {
    return key;
  }
  return NoteKey(read.firstData);
}

ParsedPreset Parse(const QString& text) {
  ParsedPreset parsed;
  for (const QString& line : text.split(u'\n')) {
    if (line.trimmed().isEmpty()) continue;
    if (line.startsWith(u'#')) {
      ++parsed.commentLines;
      if (line.contains(QStringLiteral("来源"))) parsed.namesSources = true;
      continue;
    }
    if (line.startsWith(u'@')) {
      parsed.settings << line;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) {
      ADD_FAILURE() << "a line without '=': " << line.toStdString();
      continue;
    }
    const QString key = KeyAsRead(line.left(equals));
    EXPECT_FALSE(parsed.lines.contains(key)) << "key given twice: " << key.toStdString();
    parsed.lines.insert(key, line.mid(equals + 1));
    parsed.keysInOrder << key;
  }
  return parsed;
}

QString NoteKey(int note) { return u'n' + QStringLiteral("%1").arg(note, 2, 16, QChar(u'0')).toUpper(); }

const KeyMapPreset& PresetNamed(const QString& title) {
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    if (preset.title == title) return preset;
  }
  ADD_FAILURE() << "no preset " << title.toStdString();
  return KeyMapPresets().front();
}

TEST(KeyMapPresets, EveryMapIsEmbeddedCommentedWithItsSourcesAndUsesNoteKeysOnly) {
  test::EnsureApplication();
  ASSERT_EQ(KeyMapPresets().size(), 4u);
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    SCOPED_TRACE(preset.title.toStdString());
    const QString text = KeyMapPresetText(preset);
    ASSERT_FALSE(text.isEmpty()) << preset.resource.toStdString();
    EXPECT_FALSE(text.contains(u'\r'));
    EXPECT_TRUE(text.startsWith(u'#'));
    const ParsedPreset parsed = Parse(text);
    EXPECT_TRUE(parsed.namesSources);
    for (const QString& key : parsed.keysInOrder) {
      // Notes only, so that a controller never plays them; the one controller line is the pedal.
      EXPECT_TRUE((key.size() == 3 && key.startsWith(u'n')) || key == QStringLiteral("cc40")) << key.toStdString();
    }
    // Written as note names, as a user reads them.
    for (const QString& line : text.split(u'\n')) {
      if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'@') || line.startsWith(QStringLiteral("cc40="))) continue;
      const QString key = line.left(line.indexOf(u'='));
      EXPECT_TRUE(key.front() >= u'A' && key.front() <= u'G' && key.back().isDigit()) << line.toStdString();
    }
  }
}

// The white-key instruments fold what they lack into their range and take a neighbour for a
// sharp; their comments say how to change that. The others keep every note as it is.
TEST(KeyMapPresets, WhiteKeyInstrumentsFoldAndSnapSharpsAndSayHowToChangeIt) {
  test::EnsureApplication();
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    SCOPED_TRACE(preset.title.toStdString());
    const QString text = KeyMapPresetText(preset);
    const ParsedPreset parsed = Parse(text);
    const bool whiteKeys = preset.title.contains(QStringLiteral("风物之诗琴")) || preset.title.contains(QStringLiteral("光·遇"));
    const KeyMapSettings settings = ReadKeyMapSettings(QString(text).replace(u'\n', QStringLiteral("\r\n")).toStdU16String());
    EXPECT_EQ(settings.fold, whiteKeys);
    EXPECT_EQ(settings.sharps, whiteKeys ? SharpsRule::Nearest : SharpsRule::Drop);
    if (!whiteKeys) continue;
    EXPECT_TRUE(parsed.settings.contains(QStringLiteral("@fold=on")));
    EXPECT_TRUE(parsed.settings.contains(QStringLiteral("@sharps=nearest")));
    for (const char* said : {"@fold=on", "off", "@sharps=nearest", "down", "up", "drop", "@transpose="}) {
      bool inComment = false;
      for (const QString& line : text.split(u'\n')) inComment |= line.startsWith(u'#') && line.contains(QString::fromUtf8(said));
      EXPECT_TRUE(inComment) << said;
    }
  }
}

// The layouts as built: for each map, the value of every note from its lowest upward.
TEST(KeyMapPresets, EachMapHasTheLayoutOfItsGame) {
  test::EnsureApplication();
  struct Case {
    const char16_t* title;
    int lowest;
    std::vector<const char*> values;  // note by note upward; "" where the map has no line
  };
  const Case cases[] = {
      {u"原神 · 风物之诗琴 21 键", 48,
       {"z", "", "x", "", "c", "v", "", "b", "", "n", "", "m",  //
        "a", "", "s", "", "d", "f", "", "g", "", "h", "", "j",  //
        "q", "", "w", "", "e", "r", "", "t", "", "y", "", "u"}},
      {u"光·遇 · 15 键", 60,
       {"y", "", "u", "", "i", "o", "", "p", "", "h", "", "j",           //
        "k", "", "l", "", "{;}", "n", "", "m", "", "{,}", "", "{.}",  //
        "{/}"}},
      {u"燕云十六声 · 36 键", 48,
       {"z", "+z", "x", "^c", "c", "v", "+v", "b", "+b", "n", "^m", "m",  //
        "a", "+a", "s", "^d", "d", "f", "+f", "g", "+g", "h", "^j", "j",  //
        "q", "+q", "w", "^e", "e", "r", "+r", "t", "+t", "y", "^u", "u"}},
  };
  for (const Case& c : cases) {
    const QString title = QString::fromUtf16(c.title);
    SCOPED_TRACE(title.toStdString());
    const ParsedPreset parsed = Parse(KeyMapPresetText(PresetNamed(title)));
    int lines = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const QString key = NoteKey(c.lowest + static_cast<int>(i));
      const QString expected = QString::fromUtf8(c.values[i]);
      EXPECT_EQ(parsed.lines.value(key).toStdString(), expected.toStdString()) << key.toStdString();
      if (!expected.isEmpty()) ++lines;
    }
    EXPECT_EQ(parsed.lines.size(), lines) << "lines for notes outside the layout";
  }

  // Roblox: the 61 characters from C2 (36) to C7 (96); a symbol or capital is Shift plus the
  // key that types it unshifted. The sustain pedal holds Space.
  const QString layout = QStringLiteral("1!2@34$5%6^78*9(0qQwWeErtTyYuiIoOpPasSdDfgGhHjJklLzZxcCvVbBnm");
  const QString shiftedDigits = QStringLiteral(")!@#$%^&*(");
  const ParsedPreset roblox = Parse(KeyMapPresetText(PresetNamed(QStringLiteral("Roblox 钢琴 · 61 键（含延音踏板）"))));
  ASSERT_EQ(roblox.lines.size(), 62);
  for (int i = 0; i < layout.size(); ++i) {
    const QChar typed = layout[i];
    QString expected;
    if (shiftedDigits.contains(typed)) {
      expected = QStringLiteral("+") + QString::number(shiftedDigits.indexOf(typed));
    } else if (typed.isUpper()) {
      expected = QStringLiteral("+") + typed.toLower();
    } else {
      expected = typed;
    }
    EXPECT_EQ(roblox.lines.value(NoteKey(36 + i)).toStdString(), expected.toStdString()) << "note " << 36 + i;
  }
  EXPECT_EQ(roblox.lines.value(QStringLiteral("cc40")), QStringLiteral("{Space}"));
}

// The timing its game's players report, as the map's settings give it to the timing stage;
// the maps that say nothing get the defaults.
TEST(KeyMapPresets, EachMapCarriesTheTimingOfItsGame) {
  test::EnsureApplication();
  struct Case {
    const char16_t* title;
    KeyTimingSettings timing;
  };
  const Case cases[] = {
      {u"原神 · 风物之诗琴 21 键", kDefaultKeyTiming},
      {u"光·遇 · 15 键", {.holdMs = 25, .gapMs = kDefaultKeyTiming.gapMs, .staggerMs = 3}},
      {u"Roblox 钢琴 · 61 键（含延音踏板）", kDefaultKeyTiming},
      {u"燕云十六声 · 36 键", {.holdMs = kDefaultKeyTiming.holdMs, .gapMs = kDefaultKeyTiming.gapMs, .leadMs = 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.title).toStdString());
    const QString text = KeyMapPresetText(PresetNamed(QString::fromUtf16(c.title))).replace(u'\n', QStringLiteral("\r\n"));
    EXPECT_EQ(KeyTimingOf(ReadKeyMapSettings(text.toStdU16String())), c.timing);
  }
}

// Every line of every map means something to the key map grammar (note keys, Shift and Ctrl,
// named keys, controller lines).
TEST(KeyMapPresets, NoLineOfAnyMapIsMarkedAsDoingNothing) {
  test::EnsureApplication();
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    SCOPED_TRACE(preset.title.toStdString());
    const QString text = KeyMapPresetText(preset).replace(u'\n', QStringLiteral("\r\n"));
    const std::vector<KeyMapLineDiagnostic> problems = DiagnoseKeyMap(text.toStdU16String());
    for (const KeyMapLineDiagnostic& problem : problems) {
      ADD_FAILURE() << "line " << problem.line + 1 << ": "
                    << text.split(QStringLiteral("\r\n")).value(problem.line).toStdString();
    }
  }
}

TEST(LearnedKeyText, GivesTheKeyTextAMapLineNeedsForEachKindOfMessage) {
  struct Case {
    std::uint8_t status;
    std::uint8_t firstData;
    const char* keyText;
  };
  const Case cases[] = {
      {0x90, 0x43, "G4"},    // note-on: its note's name
      {0x8F, 0x43, "G4"},    // note-off, channel 16
      {0x9A, 0x0B, "B-1"},
      {0xA0, 0x43, "43"},    // key pressure names a note too
      {0xB0, 0x40, "cc40"},  // the sustain pedal
      {0xB3, 0x07, "cc07"},
      {0xC0, 0x05, "pc05"},
      {0xCF, 0x7F, "pc7F"},
      {0xD0, 0x7F, "7F"},    // channel pressure: the plain first data byte
      {0xE0, 0x00, "00"},    // pitch bend
      {0xF0, 0x43, "00"},    // system-exclusive looks up 00
      {0xF3, 0x0A, "0A"},    // song select
      {0xF8, 0x00, ""},      // timing clock: never looked up
      {0xFE, 0x00, ""},      // active sensing
      {0x43, 0x00, ""},      // not a status byte: nothing received
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LearnedKeyText(c.status, c.firstData).toStdString(), c.keyText)
        << std::hex << int{c.status} << " " << int{c.firstData};
  }
}

TEST(KeyLearner, KeepsTheLastMessageThatAKeyCanBeLearnedFrom) {
  KeyLearner learner;
  EXPECT_EQ(learner.KeyText(), QString());
  learner.Heard(0xFE, 0);
  EXPECT_EQ(learner.KeyText(), QString());  // active sensing alone is nothing
  learner.Heard(0x90, 0x43);
  EXPECT_EQ(learner.KeyText(), QStringLiteral("G4"));
  learner.Heard(0xF8, 0);  // a clock running beside the keyboard does not overwrite the note
  EXPECT_EQ(learner.KeyText(), QStringLiteral("G4"));
  learner.Heard(0xB0, 0x40);
  EXPECT_EQ(learner.KeyText(), QStringLiteral("cc40"));
}

}  // namespace
}  // namespace vemo
