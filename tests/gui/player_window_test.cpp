// SPDX-License-Identifier: GPL-3.0-or-later
// The file player's window under Qt's offscreen platform, with the recording key output behind
// a real pipeline: what it lists of a file, what it says of one it cannot play, the countdown
// before Play, and the settings it keeps. Each test writes its files into a folder of its own.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

#include "app/key_pipeline.h"
#include "app/player_window.h"
#include "platform/shortcuts/global_shortcuts.h"
#include "core/key_chord.h"
#include "gui_test_app.h"
#include "support/recording_key_output.h"
#include "support/smf_writer.h"

namespace vemo {
namespace {

using test::Bytes;
using test::SmfTrack;
using test::WriteSmf;

// Opens MIDI files written on the spot in a real PlayerWindow and checks its labels, its lists and
// the keystrokes that reach the recording output. The fixture stacks the window on a KeyPipeline
// and the pipeline on that output. These hooks keep the window's surroundings out of the way: vemo
// never has the focus, so no key is withheld for it, and a requested pass runs at once. Only the
// countdown test has to run the event loop, which it does while waiting for the keys.
MidiToKeys::Hooks QuietHooks() {
  return {
      .ownWindowFocused = [] { return false; },
      .nextPass = [](std::function<void()> pass) { pass(); },
      .outputErrorChanged = [] {},
      .showMessage = [](const MonitorHistory&, const QString&) {},
      .pausedChanged = [] {},
      .playerAction = [](MapAction) { return true; },
  };
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  PlayerWindowTest() {
    keys.ApplyKeyMap(u"@hold=0\r\n@gap=0\r\n3C=a\r\n3E=s");
  }
  // The local QFile closes when the function returns, so the bytes are on disk before the caller
  // opens the path. EXPECT is used because ASSERT can't stand in a function that returns a value.
  QString Write(const char* name, const Bytes& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return path;
  }
  // Looks the widget up by object name and type, and gives null if either differs, so the names
  // used in the tests must match those the window sets.
  template <class T>
  T* Find(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  // The comma expression makes a member out of a call, which puts it ahead of the widgets below in
  // the order of initialisation.
  bool applicationMade_ = (test::EnsureApplication(), true);  // before any widget or notifier
  QTemporaryDir dir;
  test::RecordingKeyOutput output;
  KeyPipeline keys{output, QuietHooks()};
  // Declared last so that it is destroyed first, while the pipeline and the output it works on
  // still exist.
  PlayerWindow window{keys, nullptr};
};

// Times are deltas in ticks, 96 to a quarter note of 500,000 microseconds. Bass ends at 96 + 96 *
// 119 = 11,520 ticks, which is 120 quarters or 60 seconds, hence the 1:00 shown as the length.
Bytes Song() {
  SmfTrack tempo;
  tempo.Name("Tempo").Tempo(0, 500'000).End();
  SmfTrack lead;
  lead.Name("Lead").Event(0, {0xFF, 0x04, 0x04, 'L', 'y', 'r', 'e'}).Event(0, {0x90, 0x3C, 90})
      .Event(48, {0x80, 0x3C, 0}).Event(0, {0x90, 0x3E, 90}).Event(48, {0x80, 0x3E, 0}).End();
  SmfTrack bass;
  bass.Name("Bass").Event(0, {0xC3, 32}).Event(0, {0x93, 0x30, 90}).Event(96, {0x83, 0x30, 0}).End(96 * 119);
  return WriteSmf(1, 96, {tempo, lead, bass});
}

TEST_F(PlayerWindowTest, ListsTracksWithNameInstrumentAndNotesAndChannelsWithTheirNotes) {
  ASSERT_TRUE(window.Open(Write("song.mid", Song()))) << window.Problem().toStdString();
  const QAbstractItemModel* tracks = Find<QTreeView>("lstTracks")->model();
  ASSERT_EQ(tracks->rowCount(), 3);
  const auto row = [&](int i) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells.append(tracks->index(i, c).data().toString());
    return cells.join(u'|').toStdString();
  };
  EXPECT_EQ(row(0), "1|Tempo||0");
  EXPECT_EQ(row(1), "2|Lead|Lyre|2");
  // Bass carries no instrument name, so its program change stands in: program 32 counted from zero
  // is shown as 33.
  EXPECT_EQ(row(2), "3|Bass|音色 33|1");
  const QAbstractItemModel* channels = Find<QTreeView>("lstChannels")->model();
  ASSERT_EQ(channels->rowCount(), 2);
  // Status 0x93 is channel 3 counted from zero, listed as 4, with the one note of Bass. Tempo
  // plays nothing and adds no channel.
  EXPECT_EQ(channels->index(1, 0).data().toString().toStdString() + " " + channels->index(1, 1).data().toString().toStdString(), "4 1");
  EXPECT_EQ(Find<QLabel>("lblTime")->text().toStdString(), "0:00 / 1:00");
  EXPECT_EQ(Find<QLabel>("lblFile")->text().toStdString(), "song.mid");
}

TEST_F(PlayerWindowTest, AFileThatCannotBePlayedIsNamedWithTheReasonAndTheOpenOneStays) {
  ASSERT_TRUE(window.Open(Write("song.mid", Song())));
  const Bytes song = Song();
  // These five bytes are the end of the Bass track: two for the delta 11,424 and three for FF 2F
  // 00. The track's header still counts them, so the data runs out early.
  const Bytes cut(song.begin(), song.end() - 5);
  // One byte over the limit. The zeros aren't a MIDI file either, so the expected text also shows
  // that size is judged before content.
  Bytes oversized(kMaxMidiFileBytes + 1, 0);
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, "这不是 MIDI 文件：请选择 .mid 文件"},
      {"songs.mid", WriteSmf(2, 96, {SmfTrack().End()}), "不能播放格式 2 的 MIDI 文件：请先转换为格式 0 或 1"},
      {"cut.mid", cut, "MIDI 文件不完整"},
      {"huge.mid", oversized, "文件超过 16 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(window.Open(Write(c.name, c.bytes))) << c.name;
    EXPECT_NE(window.Problem().toStdString().find(c.says), std::string::npos) << window.Problem().toStdString();
    EXPECT_NE(Find<QLabel>("lblCountdown")->text().toStdString().find(c.says), std::string::npos) << c.name;
    // A failed Open must change nothing but the message: path and track list still belong to
    // song.mid.
    EXPECT_TRUE(window.FilePath().endsWith(u"song.mid")) << c.name;
    EXPECT_EQ(Find<QTreeView>("lstTracks")->model()->rowCount(), 3) << c.name;
  }
  EXPECT_FALSE(window.Open(dir.filePath(QStringLiteral("missing.mid"))));
  EXPECT_NE(window.Problem().toStdString().find("无法打开 missing.mid"), std::string::npos) << window.Problem().toStdString();
}

TEST_F(PlayerWindowTest, PlayCountsDownThenPlaysAndStopLetsGo) {
  SmfTrack track;
  // Without a tempo event a quarter lasts half a second, so 3C is held for 10 seconds, longer than
  // the wait below. 3E has no release at all, so its -S can come only from Stop.
  track.Event(0, {0x90, 0x3C, 90}).Event(0, {0x90, 0x3E, 90}).Event(96 * 20, {0x80, 0x3C, 0}).End();
  ASSERT_TRUE(window.Open(Write("held.mid", WriteSmf(0, 96, {track}))));
  window.SetCountdownSeconds(1);
  Find<QPushButton>("btnPlay")->click();
  EXPECT_TRUE(window.Active());
  EXPECT_EQ(Find<QLabel>("lblCountdown")->text().toStdString(), "1 秒后开始：请点击游戏窗口");
  EXPECT_EQ(output.Typed(), "") << "nothing before the countdown ends";
  // Waits by running the event loop, which the countdown needs in order to advance.
  QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(output.Typed()), QStringLiteral("+A +S"), 5000);
  EXPECT_EQ(window.State(), MidiFilePlayer::State::Playing);
  Find<QPushButton>("btnStop")->click();
  // Read right after the click, with no event loop in between: Stop must release both keys before
  // it returns.
  EXPECT_EQ(output.Typed(), "+A +S -A -S");
  EXPECT_FALSE(window.Active());
}

TEST_F(PlayerWindowTest, ShortcutsAreFunctionKeysLettersDigitsOrSpaceWithModifiers) {
  const struct {
    const char* text;
    std::optional<KeyChord> chord;
  } cases[] = {
      {"Ctrl+Shift+F9", KeyChord{kCtrlModifier | kShiftModifier, 0x78}},
      {"Alt+P", KeyChord{kAltModifier, 'P'}},
      {"Meta+7", KeyChord{kWinModifier, '7'}},
      {"Ctrl+Space", KeyChord{kCtrlModifier, 0x20}},
      {"Ctrl+Home", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // PortableText keeps the parsing independent of the system's language.
    EXPECT_EQ(ShortcutChordOf(QKeySequence::fromString(QString::fromLatin1(c.text), QKeySequence::PortableText)), c.chord)
        << c.text;
  }
  window.SetShortcut(PlayerWindow::kPauseShortcut, QStringLiteral("Ctrl+Home"));
  EXPECT_NE(window.ShortcutProblem().toStdString().find("只能用 Ctrl、Shift、Alt、Meta 加 F1-F12、字母、数字或空格键"), std::string::npos);
  window.SetShortcut(PlayerWindow::kPauseShortcut, QStringLiteral("Ctrl+Shift+F10"));
  // An accepted shortcut clears the problem left by the refused one, and neither call touches the
  // Play shortcut.
  EXPECT_EQ(window.ShortcutProblem().toStdString(), "");
  EXPECT_EQ(window.ShortcutText(PlayerWindow::kPlayShortcut).toStdString(), "Ctrl+Shift+F9");
}

}  // namespace
}  // namespace vemo
