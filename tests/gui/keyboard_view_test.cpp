// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard view: what each key shows for a map (the ready-made Roblox map among them), that
// it follows the map's edits and the notes played, and that clicking a key sends nothing.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/key_map_editor_menu.h"
#include "app/key_map_presets.h"
#include "app/keyboard_view.h"
#include "app/keyboard_window.h"
#include "app/main_window.h"
#include "app/note_keys.h"
#include "core/key_translator.h"
#include "gui_test_app.h"
#include "main_window_view.h"
#include "support/fake_midi_service.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using test::FakeMidiService;
using test::RecordingKeyOutput;

constexpr int kWaitMs = 5000;

// The key caps of a map's notes, as the view would draw them.
NoteKeys KeysOf(const std::u16string& map, std::uint8_t channel = 0) {
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(map);
  return NoteKeysOf(translator, channel);
}

TEST(KeyboardView, KeyCapsShowTheModifiersAsSymbols) {
  const struct {
    std::u16string value;
    QString cap;
  } cases[] = {
      {u"a", "A"},           {u"+1", "⇧1"},        {u"^c", "⌃C"}, {u"!{F4}", "⎇F4"},    {u"#{Left}", "❖←"},
      {u"^+{Space}", "⌃⇧␣"}, {u"{Numpad7}", "N7"}, {u"{;}", ";"}, {u"{Delete}", "Del"}, {u"{Enter}", "↵"},
  };
  for (const auto& c : cases) {
    const NoteKeys keys = KeysOf(u"n3C=" + c.value);
    EXPECT_TRUE(keys[60].mapped);
    EXPECT_EQ(KeyCapText(keys[60].chord), c.cap) << QString::fromStdU16String(c.value).toStdString();
  }
  // A line whose value names no key still reaches the note, and says so.
  const NoteKeys broken = KeysOf(u"n3C={Spcae}");
  EXPECT_TRUE(broken[60].mapped);
  EXPECT_EQ(broken[60].chord.key, 0);
  EXPECT_EQ(NoteKeyToolTip(60, broken[60]), "C4（60）键 3C：值不是按键（C4={SPCAE}）");
}

TEST(KeyboardView, TheRobloxMapShowsShiftOnItsSharpsOverItsWholeRange) {
  test::EnsureApplication();
  const KeyMapPreset* roblox = nullptr;
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    if (preset.title.startsWith(QStringLiteral("Roblox"))) roblox = &preset;
  }
  ASSERT_NE(roblox, nullptr);
  const NoteKeys keys =
      KeysOf(KeyMapPresetText(*roblox).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdU16String());
  const std::string scale = "1!2@34$5%6^78*9(0qQwWeErtTyYuiIoOpPasSdDfgGhHjJklLzZxcCvVbBnm";
  for (std::size_t note = 0; note < keys.size(); ++note) {
    const bool inRange = note >= 36 && note <= 96;
    ASSERT_EQ(keys[note].mapped, inRange) << note;
    if (!inRange) continue;
    const char typed = scale[note - 36];
    const bool sharp = KeyboardView::IsBlack(static_cast<int>(note));
    // Every black key is Shift plus a white key's character; no white key has a modifier.
    EXPECT_EQ(keys[note].chord.modifiers != 0, sharp) << note;
    if (!sharp) {
      EXPECT_EQ(KeyCapText(keys[note].chord), QString(QChar::fromLatin1(typed)).toUpper()) << note;
    }
  }
  EXPECT_EQ(KeyCapText(keys[37].chord), "⇧1");  // C#2 is "!"
  EXPECT_EQ(KeyCapText(keys[61].chord), "⇧T");  // C#4 is "T"

  KeyboardView view;
  view.resize(view.sizeHint());
  view.SetNoteKeys(keys);
  EXPECT_EQ(view.FirstNote(), 21);  // 88 keys: the map lies inside them
  EXPECT_EQ(view.LastNote(), 108);
  EXPECT_EQ(view.NoteAt(view.KeyRect(61).center()), 61);  // a black key lies over the whites
  EXPECT_EQ(view.NoteAt(view.KeyRect(60).bottomLeft() + QPoint(2, -2)), 60);
}

TEST(KeyboardView, TheRangeGrowsToTakeInEveryMappedNote) {
  test::EnsureApplication();
  KeyboardView view;
  view.SetNoteKeys(KeysOf(u"n01=a\r\n7F=b"));
  EXPECT_EQ(view.FirstNote(), 0);   // C#-1 is black: the C below it starts the keyboard
  EXPECT_EQ(view.LastNote(), 127);  // G9, white
  view.SetNoteKeys(KeysOf(u"43=a"));
  EXPECT_EQ(view.FirstNote(), 21);
  EXPECT_EQ(view.LastNote(), 108);
}

TEST(KeyboardView, ShowsTheLinesOfTheChosenChannel) {
  const NoteKeys any = KeysOf(u"43=a\r\nn43/2=b", 0);
  const NoteKeys second = KeysOf(u"43=a\r\nn43/2=b", 1);
  EXPECT_EQ(KeyCapText(any[0x43].chord), "A");
  EXPECT_EQ(KeyCapText(second[0x43].chord), "B");
  EXPECT_EQ(second[0x43].lineKey, "G4/2");  // a note key by its name
  EXPECT_EQ(any[0x43].lineKey, "43");
  EXPECT_EQ(NoteKeyToolTip(0x43, second[0x43]), "G4（67）键 43：B（G4/2=B）");
  EXPECT_EQ(NoteKeyToolTip(0x42, second[0x42]), "F#4（66）键 42：无映射");
}

class KeyboardWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void SetUp() override {
    midi = std::make_shared<FakeMidiService>(std::vector<std::string>{"keys"}, "SCRIPT");
    form = std::make_unique<TForm1>(output, test::QuietWindowOptions(midi->Backend()));
    ui.emplace(*form);
    form->show();
    // Opened from the editor's context menu.
    ui->txtMapMenu->KeyboardViewAction()->trigger();
    keyboard = form->findChild<KeyboardWindow*>(QStringLiteral("KeyboardWindow"));
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->isVisible());
    view = keyboard->View();
  }

  RecordingKeyOutput output;
  std::shared_ptr<FakeMidiService> midi;
  std::unique_ptr<TForm1> form;
  std::optional<test::MainWindowView> ui;
  KeyboardWindow* keyboard = nullptr;
  KeyboardView* view = nullptr;
};

TEST_F(KeyboardWindowTest, FollowsEveryEditOfTheMap) {
  EXPECT_EQ(KeyCapText(view->Keys()[0x43].chord), "A");  // the default map's first line
  EXPECT_FALSE(view->Keys()[0x42].mapped);
  ui->txtMap->setPlainText(QStringLiteral("43=+b\n42={Space}"));
  EXPECT_EQ(KeyCapText(view->Keys()[0x43].chord), "⇧B");
  EXPECT_EQ(KeyCapText(view->Keys()[0x42].chord), "␣");
  ui->txtMap->setPlainText(QString());
  EXPECT_FALSE(view->Keys()[0x43].mapped);
  // The same window again, not a second one.
  EXPECT_EQ(form->ShowKeyboardView(), keyboard);
  EXPECT_EQ(form->findChildren<KeyboardWindow*>().size(), 1);
}

TEST_F(KeyboardWindowTest, LightsTheNotesThatSoundNow) {
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->Sounding(0x43); }, kWaitMs));
  ASSERT_TRUE(midi->Deliver({0x91, 0x43, 100}));  // the same note on channel 2
  ASSERT_TRUE(midi->Deliver({0x90, 0x30, 100}));  // an unmapped note lights too
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Sounding(0x30); }, kWaitMs));
  EXPECT_TRUE(view->Sounding(0x43)) << "still sounding on channel 2";
  ASSERT_TRUE(midi->Deliver({0x91, 0x43, 0}));  // a note-on with velocity 0 ends it
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view->Sounding(0x43); }, kWaitMs));
  ASSERT_TRUE(midi->Deliver({0xB0, 123, 0}));  // all notes off on channel 1
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view->Sounding(0x30); }, kWaitMs));
}

TEST_F(KeyboardWindowTest, FollowsTheNoteShiftThatTheInstrumentMakes) {
  ui->txtMap->setPlainText(QStringLiteral("n3C={Octave+}\nn4C=q"));
  EXPECT_EQ(NoteKeyCapText(view->Keys()[0x3C]), "{Octave+}");  // its own line, under any shift
  EXPECT_FALSE(view->Keys()[0x40].mapped);
  ASSERT_TRUE(midi->Deliver({0x90, 0x3C, 100}));  // an octave up: E4 now plays E5's line
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Translator().NoteShift() == 12; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->Keys()[0x40].mapped; }, kWaitMs));
  EXPECT_EQ(KeyCapText(view->Keys()[0x40].chord), "Q");
  EXPECT_EQ(NoteKeyCapText(view->Keys()[0x3C]), "{Octave+}");
}

TEST_F(KeyboardWindowTest, ClickingAKeyShowsWhatItWouldSendWithoutSendingIt) {
  ui->txtMap->setPlainText(QStringLiteral("3d=+1"));
  QTest::mouseClick(view, Qt::LeftButton, {}, view->KeyRect(0x3D).center());
  EXPECT_EQ(keyboard->ClickedText(), "C#4（61）键 3D：会发送 Shift+1（只是显示，没有发送）");
  QTest::mouseClick(view, Qt::LeftButton, {}, view->KeyRect(0x3C).center());
  EXPECT_EQ(keyboard->ClickedText(), "C4（60）键 3C：无映射");
  QTest::qWait(50);
  EXPECT_EQ(output.Typed(), "");
  EXPECT_EQ(form->Translator().HeldKeyCount(), 0);
}

}  // namespace
}  // namespace vemo
