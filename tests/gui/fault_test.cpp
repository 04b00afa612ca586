// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under faults, offscreen: a MIDI service that dies under a held note or is
// not running yet at start, and bad key maps pasted into the editor (huge, odd line breaks,
// NUL characters, characters outside the Basic Multilingual Plane, lone surrogates), and a
// paste too large to take.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gui_test_app.h"
#include "app/key_map_editor.h"
#include "app/main_window.h"
#include "main_window_view.h"
#include "platform/midi/midi_backend.h"
#include "support/fake_midi_service.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using test::RecordingKeyOutput;
using Port = StatusFacts::Port;

constexpr int kWaitMs = 10000;  // upper bound of every wait; the awaited thing normally comes soon

// A MIDI server that the test stops and starts, over the shared fake service: while down it
// lists nothing and opens nothing. Its stop is announced (as JACK's shutdown callback does),
// its start is not.
class TestServer {
 public:
  explicit TestServer(bool running)
      : script_(std::make_shared<test::FakeMidiService>(std::vector<std::string>{"keys"}, "SERVER")) {
    script_->SetAvailable(running);
    script_->SetUnavailableReason("SERVER is not running");
    script_->SetMayStartLater(true);
  }

  std::unique_ptr<MidiBackend> Backend() const { return script_->Backend(); }
  void Stop() { script_->LoseService(); }
  void Start() { script_->SetAvailable(true); }
  bool Send(const std::vector<std::uint8_t>& bytes) { return script_->Deliver(bytes); }

 private:
  std::shared_ptr<test::FakeMidiService> script_;
};

class WindowFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void Start(bool serverRunning) {
    server = std::make_unique<TestServer>(serverRunning);
    TForm1::Options options;
    options.midiBackends.push_back(server->Backend());
    options.showError = [this](const QString& message) { errors << message; };
    options.trayAvailable = [] { return true; };
    options.forceForeground = [](TForm1&) {};
    options.statusNotifierHost = [] { return false; };
    form = std::make_unique<TForm1>(output, std::move(options));
    ui.emplace(*form);
    form->show();
    ASSERT_TRUE(test::FocusAnotherProgram());
  }

  bool PortBecomes(Port port) {
    return QTest::qWaitFor([&] { return form->Status().port == port; }, kWaitMs);
  }
  bool TypedBecomes(const std::string& expected) {
    return QTest::qWaitFor([&] { return output.Typed() == expected; }, kWaitMs);
  }
  std::string Status() const { return form->StatusText().toStdString(); }

  RecordingKeyOutput output;
  std::unique_ptr<TestServer> server;
  QStringList errors;
  std::unique_ptr<TForm1> form;
  std::optional<test::MainWindowView> ui;  // the controls of `form`
};

TEST_F(WindowFaults, AServerThatDiesUnderAHeldNoteReleasesItSaysThePortIsGoneAndComesBack) {
  Start(true);
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  ASSERT_TRUE(server->Send({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));

  server->Stop();
  ASSERT_TRUE(PortBecomes(Port::Lost)) << Status();
  EXPECT_EQ(output.Typed(), "+A -A");
  EXPECT_EQ(output.DownKeys(), "");
  // The server stopped, not vemo nor the port.
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("SERVER 已停止：它再次运行时，端口 keys 会自动打开")))
      << Status();

  // Nothing announces the new server: the component looks for it by itself.
  server->Start();
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("端口：keys"))) << Status();
  ASSERT_TRUE(server->Send({0x90, 0x44, 100}));
  EXPECT_TRUE(TypedBecomes("+A -A +S")) << output.Typed();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(WindowFaults, AServerNotRunningAtStartIsNamedAndFoundOnceItRuns) {
  Start(false);
  EXPECT_EQ(form->Status().port, Port::NoPorts);
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("没有 MIDI 输入端口（SERVER is not running）"))) << Status();

  server->Start();
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  ASSERT_TRUE(server->Send({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+A")) << output.Typed();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// ---- bad key maps -------------------------------------------------------------------------

// The paste that froze the window for 43 s and took 1.9 GB: a map of 2,000,000 lines (10 MB
// as UTF-8). It is refused at once with a message, and the text and the map stay as they were.
TEST_F(WindowFaults, APastedMapOf2000000LinesIsRefusedAndTheTextAndTheMapStay) {
  Start(true);
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  const QString before = ui->txtMap->toPlainText();
  QString huge;
  huge.reserve(2000000 * 5);
  for (int i = 0; i < 2000000; ++i) {
    huge += QStringLiteral("%1=%2\n").arg(i % 256, 2, 16, QLatin1Char('0')).arg(QChar(u'a' + i % 26));
  }
  QGuiApplication::clipboard()->setText(huge);
  huge = QString();

  ui->txtMap->setFocus();
  ui->txtMap->moveCursor(QTextCursor::End);
  QTest::keyClick(ui->txtMap, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, kWaitMs)) << "no message";
  EXPECT_EQ(errors, QStringList{KeyMapTooLargeText(KeyMapEditorLimits{})});
  EXPECT_EQ(ui->txtMap->toPlainText(), before);
  EXPECT_FALSE(ui->txtMap->document()->isUndoAvailable());
  QGuiApplication::clipboard()->clear();

  // The old map still types, and the editor takes the next line.
  QTest::keyClick(ui->txtMap, Qt::Key_Return);
  QTest::keyClicks(ui->txtMap, "7f=q");
  QTest::keyClick(ui->txtMap, Qt::Key_Return);
  QTest::keyClicks(ui->txtMap, "@hold=0");  // keys leave as they come
  ASSERT_TRUE(server->Send({0x90, 0x43, 100}));
  ASSERT_TRUE(server->Send({0x80, 0x43, 0}));
  ASSERT_TRUE(server->Send({0x90, 0x7F, 100}));
  ASSERT_TRUE(server->Send({0x80, 0x7F, 0}));
  EXPECT_TRUE(TypedBecomes("+A -A +Q -Q")) << output.Typed();
  EXPECT_EQ(output.DownKeys(), "");
}

QString Repeated(const QString& piece, qsizetype minimumLength) {
  QString text;
  text.reserve(minimumLength + piece.size());
  while (text.size() < minimumLength) text += piece;
  return text;
}

struct BadMap {
  const char* what;
  std::function<QString()> text;
};

const BadMap kBadMaps[] = {
    {"1 MB on one line", [] { return Repeated(QStringLiteral("44=s 45=d ~!@#$%^&*() "), 1 << 20); }},
    {"100,000 lines",
     [] {
       QString text;
       for (int i = 0; i < 100000; ++i) {
         text += QStringLiteral("%1=%2\n").arg(i % 0x7F, 2, 16, QLatin1Char('0')).arg(QChar(u'a' + i % 26));
       }
       return text;
     }},
    {"lone CRs and LFs", [] { return Repeated(QStringLiteral("44=s\r45=d\n\r\r46=f\n\n\r\n47=g\r"), 20000); }},
    {"NUL characters",
     [] {
       const QChar nul(u'\0');
       return Repeated(QString(nul) + QStringLiteral("44=s\n45=") + nul + QStringLiteral("d\n") + nul + nul +
                           QStringLiteral("=\n46") + nul + QStringLiteral("=f\n"),
                       20000);
     }},
    {"outside the Basic Multilingual Plane",
     [] {
       // U+1F600 and U+1D11E as surrogate pairs, then a lone high and a lone low surrogate.
       const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
       const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
       return Repeated(QStringLiteral("44=") + smile + QStringLiteral("\n") + smile + QStringLiteral("=a\n45=") +
                           clef + clef + QStringLiteral("\n46=") + QChar(0xD800) + QStringLiteral("\n") +
                           QChar(0xDC00) + QStringLiteral("=b\n"),
                       20000);
     }},
};

enum class Entry { Paste, SetPlainText };
void PrintTo(Entry entry, std::ostream* out) { *out << (entry == Entry::Paste ? "paste" : "setPlainText"); }

class BadKeyMaps : public WindowFaults, public ::testing::WithParamInterface<std::tuple<int, Entry>> {};

// The editor takes the bad text without a crash, and vemo goes on: a line added after it
// still rebuilds the map, and a note is translated by it.
TEST_P(BadKeyMaps, AreTakenWithoutACrashAndTheEditorStaysResponsive) {
  const BadMap& bad = kBadMaps[std::get<0>(GetParam())];
  const Entry entry = std::get<1>(GetParam());
  SCOPED_TRACE(bad.what);
  Start(true);
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();

  // The note used below is mapped only by the line that ends the text.
  const QString text = bad.text() + QStringLiteral("\n7f=q");
  QElapsedTimer timer;
  timer.start();
  if (entry == Entry::Paste) {
    QGuiApplication::clipboard()->setText(text);
    ui->txtMap->setFocus();
    QTest::keyClick(ui->txtMap, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui->txtMap, Qt::Key_V, Qt::ControlModifier);
  } else {
    ui->txtMap->setPlainText(text);
  }
  const qint64 entryMs = timer.elapsed();
  ASSERT_EQ(ui->txtMap->document()->lastBlock().text(), QStringLiteral("7f=q")) << "the text did not get in";

  // One more keystroke at the end rebuilds the whole map again: the cost of every edit.
  ui->txtMap->setFocus();
  ui->txtMap->moveCursor(QTextCursor::End);
  timer.restart();
  QTest::keyClicks(ui->txtMap, "1");
  const qint64 editMs = timer.elapsed();
  std::printf("%s (%s): %lld characters, entered in %lld ms, one more keystroke %lld ms\n", bad.what,
              entry == Entry::Paste ? "paste" : "setPlainText", static_cast<long long>(text.size()),
              static_cast<long long>(entryMs), static_cast<long long>(editMs));
  QTest::keyClick(ui->txtMap, Qt::Key_Backspace);

  ASSERT_TRUE(server->Send({0x90, 0x7F, 100}));
  ASSERT_TRUE(server->Send({0x80, 0x7F, 0}));
  EXPECT_TRUE(TypedBecomes("+Q -Q")) << output.Typed();
  EXPECT_EQ(output.DownKeys(), "");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

std::string BadKeyMapName(const ::testing::TestParamInfo<std::tuple<int, Entry>>& param) {
  static const char* const kNames[] = {"OneMegabyteLine", "HundredThousandLines", "LoneCrsAndLfs", "NulCharacters",
                                       "OutsideTheBmp"};
  static_assert(std::size(kNames) == std::size(kBadMaps));
  return std::string(kNames[std::get<0>(param.param)]) + (std::get<1>(param.param) == Entry::Paste ? "Pasted" : "Set");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadKeyMaps,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kBadMaps))),
                                            ::testing::Values(Entry::Paste, Entry::SetPlainText)),
                         BadKeyMapName);

}  // namespace
}  // namespace vemo
