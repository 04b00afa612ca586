// SPDX-License-Identifier: GPL-3.0-or-later
// The key map's grammar: what a key matches (kind of message, channel, data byte), what a value
// presses (modifiers, a digit, a letter or a named key), comments, and that the lookup table
// picks the line the rule says: the most specific, the first among equals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/key_chord.h"
#include "core/key_map.h"
#include "core/key_output.h"
#include "core/key_text_table.h"
#include "core/key_translator.h"

namespace vemo {
namespace {

using Kind = KeyMapKeyKind;

TEST(ReadKeyMapKey, FormsChannelsAndKeysNoMessageHas) {
  struct Case {
    std::u16string key;
    KeyMapKeyProblem problem;
    KeyMapKey read;  // when no problem
  };
  const Case cases[] = {
      // Today's form keeps its meaning, any letter case.
      {u"43", KeyMapKeyProblem::None, {Kind::AnyMessage, 0x43, -1}},
      {u"fF", KeyMapKeyProblem::None, {Kind::AnyMessage, 0xFF, -1}},
      {u"00", KeyMapKeyProblem::None, {Kind::AnyMessage, 0x00, -1}},
      // Two hex digits are always the plain form, also when they spell "cc".
      {u"cc", KeyMapKeyProblem::None, {Kind::AnyMessage, 0xCC, -1}},
      {u"cc/2", KeyMapKeyProblem::None, {Kind::AnyMessage, 0xCC, 1}},
      {u"CC40/2", KeyMapKeyProblem::None, {Kind::ControlChange, 0x40, 1}},
      {u"cccc", KeyMapKeyProblem::None, {Kind::ControlChange, 0xCC, -1}},
      {u"n3c", KeyMapKeyProblem::None, {Kind::Note, 0x3C, -1}},
      {u"N3C/16", KeyMapKeyProblem::None, {Kind::Note, 0x3C, 15}},
      {u"cc40", KeyMapKeyProblem::None, {Kind::ControlChange, 0x40, -1}},
      {u"cc40/1", KeyMapKeyProblem::None, {Kind::ControlChange, 0x40, 0}},
      {u"pc05", KeyMapKeyProblem::None, {Kind::ProgramChange, 0x05, -1}},
      {u"Pc7f/9", KeyMapKeyProblem::None, {Kind::ProgramChange, 0x7F, 8}},
      {u"43/10", KeyMapKeyProblem::None, {Kind::AnyMessage, 0x43, 9}},
      {u"43/01", KeyMapKeyProblem::None, {Kind::AnyMessage, 0x43, 0}},
      // Channels are 1-16.
      {u"cc40/17", KeyMapKeyProblem::BadChannel, {}},
      {u"43/0", KeyMapKeyProblem::BadChannel, {}},
      {u"43/", KeyMapKeyProblem::BadChannel, {}},
      {u"43/x", KeyMapKeyProblem::BadChannel, {}},
      {u"43/1/2", KeyMapKeyProblem::BadChannel, {}},
      {u"43/ 1", KeyMapKeyProblem::BadChannel, {}},
      {u"43/100", KeyMapKeyProblem::BadChannel, {}},
      // Keys no message has.
      {u"n4", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"cc400", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"x40", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"ccc", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"pp40", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"n40 ", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"43 ", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"/1", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"5/1", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"#43", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u";43", KeyMapKeyProblem::NoMessageHasIt, {}},
      {u"n\uFF14\uFF13", KeyMapKeyProblem::NoMessageHasIt, {}},
  };
  for (const Case& c : cases) {
    KeyMapKey read{Kind::Note, 1, 3};
    EXPECT_EQ(ReadKeyMapKey(c.key, read), c.problem) << testing::PrintToString(c.key);
    if (c.problem == KeyMapKeyProblem::None) {
      EXPECT_EQ(read, c.read) << testing::PrintToString(c.key);
    }
  }
}

TEST(KeyMatchesMessage, KindsAndChannels) {
  struct Case {
    std::u16string key;
    std::uint8_t status, firstData;
    bool matches;
  };
  const Case cases[] = {
      {u"40", 0x90, 0x40, true},  {u"40", 0x80, 0x40, true},  {u"40", 0xB0, 0x40, true},
      {u"40", 0xC3, 0x40, true},  {u"40", 0xA0, 0x40, true},  {u"40", 0xF2, 0x40, true},
      {u"00", 0xF0, 0x40, true},  {u"40", 0xF0, 0x40, false},  // system-exclusive looks up 00
      {u"n40", 0x90, 0x40, true}, {u"n40", 0x8F, 0x40, true}, {u"n40", 0xB0, 0x40, false},
      {u"n40", 0xA0, 0x40, false},  // key pressure is no note-on or note-off
      {u"cc40", 0xB0, 0x40, true}, {u"cc40", 0x90, 0x40, false}, {u"cc40", 0xC0, 0x40, false},
      {u"pc05", 0xC0, 0x05, true}, {u"pc05", 0xB0, 0x05, false}, {u"pc05", 0xC0, 0x06, false},
      {u"43/10", 0x99, 0x43, true}, {u"43/10", 0x98, 0x43, false}, {u"43/1", 0xF2, 0x43, false},
      {u"cc40/1", 0xB0, 0x40, true}, {u"cc40/1", 0xB1, 0x40, false},
      {u"cc/2", 0x91, 0xCC, true}, {u"cc/2", 0xB1, 0x40, false},
  };
  for (const Case& c : cases) {
    KeyMapKey key;
    ASSERT_EQ(ReadKeyMapKey(c.key, key), KeyMapKeyProblem::None);
    EXPECT_EQ(KeyMatchesMessage(key, c.status, c.firstData), c.matches)
        << testing::PrintToString(c.key) << " " << int{c.status} << " " << int{c.firstData};
  }
}

TEST(KeyMapKeyTextOf, WhatTheEditorInsertsForAMessage) {
  EXPECT_EQ(KeyMapKeyTextOf(0x90, 0x3C), u"3C");
  EXPECT_EQ(KeyMapKeyTextOf(0x85, 0x0A), u"0A");
  EXPECT_EQ(KeyMapKeyTextOf(0xB0, 0x40), u"cc40");
  EXPECT_EQ(KeyMapKeyTextOf(0xB3, 0x7F), u"cc7F");
  EXPECT_EQ(KeyMapKeyTextOf(0xC0, 0x05), u"pc05");
  EXPECT_EQ(KeyMapKeyTextOf(0xE0, 0x43), u"43");
  EXPECT_EQ(KeyMapKeyTextOf(0xF0, 0x43), u"00");
  // What it inserts matches the message it was learned from.
  for (int status : {0x90, 0x80, 0xB5, 0xC0, 0xE0, 0xF2}) {
    KeyMapKey key;
    ASSERT_EQ(ReadKeyMapKey(KeyMapKeyTextOf(static_cast<std::uint8_t>(status), 0x4A), key), KeyMapKeyProblem::None);
    EXPECT_TRUE(KeyMatchesMessage(key, static_cast<std::uint8_t>(status), 0x4A)) << status;
  }
}

TEST(IsKeyMapComment, HashOrSemicolonFirst) {
  EXPECT_TRUE(IsKeyMapComment(u"# Genshin lyre"));
  EXPECT_TRUE(IsKeyMapComment(u"   ;43=a"));
  EXPECT_TRUE(IsKeyMapComment(u"#"));
  EXPECT_FALSE(IsKeyMapComment(u"43=#a"));
  EXPECT_FALSE(IsKeyMapComment(u"\t#43=a"));  // only spaces are trimmed, as for every line
  EXPECT_FALSE(IsKeyMapComment(u""));
  EXPECT_FALSE(IsKeyMapComment(u"   "));
}

TEST(ParseKeyChord, ModifiersDigitsLettersAndNames) {
  constexpr std::uint8_t S = kShiftModifier, C = kCtrlModifier, A = kAltModifier, W = kWinModifier;
  struct Case {
    std::u16string value;
    std::optional<KeyChord> chord;
    ChordProblem problem;
  };
  const Case cases[] = {
      // Today's values: the first character decides, no modifier; "A" is A without Shift.
      {u"a", KeyChord{0, 'A'}, ChordProblem::None},
      {u"A", KeyChord{0, 'A'}, ChordProblem::None},
      {u"ab", KeyChord{0, 'A'}, ChordProblem::None},
      {u"1x", KeyChord{0, '1'}, ChordProblem::None},
      {u"=A", std::nullopt, ChordProblem::NoKey},
      {u" A", std::nullopt, ChordProblem::NoKey},
      {u"\u00E4", std::nullopt, ChordProblem::NoKey},
      {u"!", std::nullopt, ChordProblem::NoKey},
      {u"#", std::nullopt, ChordProblem::NoKey},
      {u"^", std::nullopt, ChordProblem::NoKey},
      {u"-", std::nullopt, ChordProblem::NoKey},
      {u"", std::nullopt, ChordProblem::NoKey},
      // Modifiers, any combination and order.
      {u"+1", KeyChord{S, '1'}, ChordProblem::None},
      {u"+Q", KeyChord{S, 'Q'}, ChordProblem::None},
      {u"^c", KeyChord{C, 'C'}, ChordProblem::None},
      {u"#e", KeyChord{W, 'E'}, ChordProblem::None},
      {u"^+#z", KeyChord{S | C | W, 'Z'}, ChordProblem::None},
      {u"++1", KeyChord{S, '1'}, ChordProblem::None},
      {u"+1abc", KeyChord{S, '1'}, ChordProblem::None},
      {u"+", std::nullopt, ChordProblem::ModifiersOnly},
      {u"+!", std::nullopt, ChordProblem::ModifiersOnly},
      {u"^#", std::nullopt, ChordProblem::ModifiersOnly},
      {u"+ 1", std::nullopt, ChordProblem::ModifiersOnly},
      {u"+=", std::nullopt, ChordProblem::ModifiersOnly},
      // Alt before a bare digit or letter stays no key ("!x" always named none): braces.
      {u"!x", std::nullopt, ChordProblem::AltNeedsBraces},
      {u"+!1", std::nullopt, ChordProblem::AltNeedsBraces},
      {u"!{x}", KeyChord{A, 'X'}, ChordProblem::None},
      {u"!{F4}", KeyChord{A, 0x73}, ChordProblem::None},
      {u"^!{Delete}", KeyChord{C | A, 0x2E}, ChordProblem::None},
      // Names, any letter case, the rest after "}" ignored.
      {u"{Space}", KeyChord{0, 0x20}, ChordProblem::None},
      {u"{SPACE}", KeyChord{0, 0x20}, ChordProblem::None},
      {u"{space} pedal", KeyChord{0, 0x20}, ChordProblem::None},
      {u"{Enter}", KeyChord{0, 0x0D}, ChordProblem::None},
      {u"{Tab}", KeyChord{0, 0x09}, ChordProblem::None},
      {u"{Esc}", KeyChord{0, 0x1B}, ChordProblem::None},
      {u"{Backspace}", KeyChord{0, 0x08}, ChordProblem::None},
      {u"{Up}", KeyChord{0, 0x26}, ChordProblem::None},
      {u"{Down}", KeyChord{0, 0x28}, ChordProblem::None},
      {u"{Left}", KeyChord{0, 0x25}, ChordProblem::None},
      {u"{Right}", KeyChord{0, 0x27}, ChordProblem::None},
      {u"{Home}", KeyChord{0, 0x24}, ChordProblem::None},
      {u"{End}", KeyChord{0, 0x23}, ChordProblem::None},
      {u"{PgUp}", KeyChord{0, 0x21}, ChordProblem::None},
      {u"{PgDn}", KeyChord{0, 0x22}, ChordProblem::None},
      {u"{Insert}", KeyChord{0, 0x2D}, ChordProblem::None},
      {u"{Delete}", KeyChord{0, 0x2E}, ChordProblem::None},
      {u"{F1}", KeyChord{0, 0x70}, ChordProblem::None},
      {u"+{f5}", KeyChord{S, 0x74}, ChordProblem::None},
      {u"{F12}", KeyChord{0, 0x7B}, ChordProblem::None},
      {u"{Numpad0}", KeyChord{0, 0x60}, ChordProblem::None},
      {u"{NUMPAD9}", KeyChord{0, 0x69}, ChordProblem::None},
      {u"{;}", KeyChord{0, 0xBA}, ChordProblem::None},
      {u"{=}", KeyChord{0, 0xBB}, ChordProblem::None},
      {u"{,}", KeyChord{0, 0xBC}, ChordProblem::None},
      {u"{-}", KeyChord{0, 0xBD}, ChordProblem::None},
      {u"{.}", KeyChord{0, 0xBE}, ChordProblem::None},
      {u"+{/}", KeyChord{S, 0xBF}, ChordProblem::None},
      {u"{`}", KeyChord{0, 0xC0}, ChordProblem::None},
      {u"{[}", KeyChord{0, 0xDB}, ChordProblem::None},
      {u"{\\}", KeyChord{0, 0xDC}, ChordProblem::None},
      {u"{]}", KeyChord{0, 0xDD}, ChordProblem::None},
      {u"{'}", KeyChord{0, 0xDE}, ChordProblem::None},
      {u"{q}", KeyChord{0, 'Q'}, ChordProblem::None},
      // Names that are none.
      {u"{Spcae}", std::nullopt, ChordProblem::UnknownName},
      {u"{Space", std::nullopt, ChordProblem::UnknownName},
      {u"{}", std::nullopt, ChordProblem::UnknownName},
      {u"{}}", std::nullopt, ChordProblem::UnknownName},
      {u"{F0}", std::nullopt, ChordProblem::UnknownName},
      {u"{F13}", std::nullopt, ChordProblem::UnknownName},
      {u"{F05}", std::nullopt, ChordProblem::UnknownName},
      {u"{Numpad10}", std::nullopt, ChordProblem::UnknownName},
      {u"{ Space}", std::nullopt, ChordProblem::UnknownName},
      {u"{Shift}", std::nullopt, ChordProblem::UnknownName},
      {u"{!}", std::nullopt, ChordProblem::UnknownName},
  };
  for (const Case& c : cases) {
    ChordProblem problem = ChordProblem::None;
    const std::optional<KeyChord> chord = ParseKeyChord(c.value, &problem);
    EXPECT_EQ(chord.has_value(), c.chord.has_value()) << testing::PrintToString(c.value);
    if (chord && c.chord) {
      EXPECT_EQ(chord->modifiers, c.chord->modifiers) << testing::PrintToString(c.value);
      EXPECT_EQ(chord->key, c.chord->key) << testing::PrintToString(c.value);
      EXPECT_TRUE(IsSendableKey(chord->key)) << testing::PrintToString(c.value);
    }
    EXPECT_EQ(problem, c.problem) << testing::PrintToString(c.value);
  }
}

TEST(ParseKeyChord, AgreesWithVirtualKeyOfOnEveryValueThatTypedBefore) {
  // Every first character, followed by something or not.
  for (char32_t c = 0; c < 0x180; ++c) {
    for (const std::u16string& rest : {std::u16string(), std::u16string(u"x"), std::u16string(u"{Space}")}) {
      const std::u16string value = std::u16string(1, static_cast<char16_t>(c)) + rest;
      const std::optional<VirtualKey> old = VirtualKeyOf(value);
      if (!old) continue;
      const std::optional<KeyChord> chord = ParseKeyChord(value);
      ASSERT_TRUE(chord.has_value()) << testing::PrintToString(value);
      EXPECT_EQ(chord->key, *old);
      EXPECT_EQ(chord->modifiers, 0);
    }
  }
}

TEST(IsSendableKey, ExactlyTheKeysVemoSends) {
  std::vector<VirtualKey> expected;
  for (VirtualKey k = 0x30; k <= 0x39; ++k) expected.push_back(k);
  for (VirtualKey k = 0x41; k <= 0x5A; ++k) expected.push_back(k);
  for (VirtualKey k = 0x21; k <= 0x28; ++k) expected.push_back(k);
  for (VirtualKey k = 0x60; k <= 0x69; ++k) expected.push_back(k);
  for (VirtualKey k = 0x70; k <= 0x7B; ++k) expected.push_back(k);
  for (VirtualKey k = 0xBA; k <= 0xC0; ++k) expected.push_back(k);
  for (VirtualKey k = 0xDB; k <= 0xDE; ++k) expected.push_back(k);
  for (int k : {0x20, 0x0D, 0x09, 0x1B, 0x08, 0x2D, 0x2E, 0xA0, 0xA2, 0xA4, 0x5B}) expected.push_back(static_cast<VirtualKey>(k));
  std::vector<VirtualKey> sendable;
  for (int k = 0; k < 0x10000; ++k) {
    if (IsSendableKey(static_cast<VirtualKey>(k))) sendable.push_back(static_cast<VirtualKey>(k));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sendable, expected);
  // Each has a name of its own.
  std::vector<std::string> names;
  for (VirtualKey k : sendable) {
    names.push_back(KeyNameOf(k));
    EXPECT_NE(names.back().substr(0, 2), "0x") << k;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(KeyChordText({kCtrlModifier | kShiftModifier, 0x74}), "Ctrl+Shift+F5");
  EXPECT_EQ(KeyChordText({0, 'A'}), "A");
}

// The line a message gets, by the rule itself: of the matching lines, the most specific, the
// first among equals; -1 when none matches.
std::int32_t ReferenceWinner(const TKeyMap& map, std::uint8_t status, std::uint8_t firstData) {
  std::int32_t winner = -1;
  int best = -1;
  for (std::int32_t i = 0; i < map.Count(); ++i) {
    KeyMapKey key;
    if (ReadKeyMapKey(map.KeyAt(i), key) != KeyMapKeyProblem::None) continue;
    if (!KeyMatchesMessage(key, status, firstData)) continue;
    if (key.Specificity() > best) {
      best = key.Specificity();
      winner = i;
    }
  }
  return winner;
}

TEST(KeyTextTable, PicksTheMostSpecificLineThenTheFirstOnRandomMaps) {
  // Few data bytes and channels, so that lines of every form compete for the same messages.
  const std::vector<std::u16string> forms = {u"", u"n", u"N", u"cc", u"CC", u"pc", u"x", u"c"};
  const std::vector<std::u16string> channels = {u"", u"", u"/1", u"/2", u"/16", u"/17", u"/"};
  const std::u16string data[] = {u"40", u"41", u"cc", u"00", u"4"};
  std::mt19937 random(61);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  KeyTextTable table;
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const std::size_t lines = 1 + pick(30);
    for (std::size_t line = 0; line < lines; ++line) {
      if (line > 0) text += u"\r\n";
      if (pick(12) == 0) text += u"# ";
      text += forms[pick(forms.size())] + data[pick(std::size(data))] + channels[pick(channels.size())];
      text += u"=";
      text += static_cast<char16_t>(u'a' + line % 26);
    }
    const std::unique_ptr<TKeyMap> map = ApplyKeyMap(text);
    table.Rebuild(*map);
    for (int status : {0x80, 0x90, 0x91, 0x9F, 0xA0, 0xB0, 0xB1, 0xBF, 0xC0, 0xC1, 0xE1, 0xF0, 0xF2, 0x10}) {
      for (int byte : {0x00, 0x40, 0x41, 0xCC, 0x04}) {
        const auto s = static_cast<std::uint8_t>(status);
        const auto b = static_cast<std::uint8_t>(byte);
        const KeyMapEntry* entry = table.Lookup(s, b);
        const std::int32_t expected = ReferenceWinner(*map, s, b);
        ASSERT_EQ(entry == nullptr ? -1 : entry->item, expected)
            << "status " << status << ", byte " << byte << ", map " << testing::PrintToString(text);
        if (entry != nullptr) {
          EXPECT_EQ(entry->value, &map->ValueAt(expected));
          EXPECT_EQ(entry->chord.key, VirtualKeyOf(*entry->value).value_or(0));
        }
      }
    }
  }
}

TEST(KeyTextTable, ExamplesOfTheWinnerRule) {
  struct Case {
    const char* name;
    std::u16string text;
    std::uint8_t status, firstData;
    char key;  // '-': none
  };
  const Case cases[] = {
      {"plain line, any message", u"40=p", 0xB0, 0x40, 'P'},
      {"a note line does not answer the pedal", u"n40=a", 0xB0, 0x40, '-'},
      {"the note line answers notes, the plain one the rest", u"40=p\r\nn40=a", 0x90, 0x40, 'A'},
      {"... and the pedal", u"40=p\r\nn40=a", 0xB0, 0x40, 'P'},
      {"channel beats any channel", u"43=a\r\n43/2=b", 0x91, 0x43, 'B'},
      {"other channels keep the plain line", u"43=a\r\n43/2=b", 0x92, 0x43, 'A'},
      {"kind and channel beat either", u"n43=a\r\n43/1=b\r\nn43/1=c", 0x80, 0x43, 'C'},
      {"equally specific: the first", u"43/1=b\r\nn43=a", 0x90, 0x43, 'B'},
      {"equally specific: the first, other order", u"n43=a\r\n43/1=b", 0x90, 0x43, 'A'},
      {"first of two same keys", u"cc40=a\r\nCC40=b", 0xB0, 0x40, 'A'},
      {"cc/2 is key CC on channel 2", u"cc/2=x", 0x91, 0xCC, 'X'},
      {"cc/2 is no controller line", u"cc/2=x", 0xB1, 0x40, '-'},
      {"cc40/2 is controller 40 on channel 2", u"cc40/2=y", 0xB1, 0x40, 'Y'},
      {"system messages have no channel", u"43/1=a", 0xF2, 0x43, '-'},
      {"sysex looks up 00", u"00=x\r\n43=a", 0xF0, 0x43, 'X'},
      {"a comment is no line", u"#43=b\r\n;43=c", 0x90, 0x43, '-'},
  };
  KeyTextTable table;
  for (const Case& c : cases) {
    const std::unique_ptr<TKeyMap> map = ApplyKeyMap(c.text);
    table.Rebuild(*map);
    const KeyMapEntry* entry = table.Lookup(c.status, c.firstData);
    EXPECT_EQ(entry == nullptr ? '-' : static_cast<char>(entry->chord.key), c.key) << c.name;
  }
}

}  // namespace
}  // namespace vemo
