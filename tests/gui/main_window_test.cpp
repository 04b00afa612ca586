// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under Qt's offscreen platform, with a scripted MIDI service and a key output
// that records what it typed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolTip>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error_message.h"
#include "gui_test_app.h"
#include "app/key_map_highlighter.h"
#include "app/key_map_presets.h"
#include "core/key_map_diagnostics.h"
#include "app/main_window.h"
#include "main_window_view.h"
#include "support/fake_midi_service.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using test::RecordingKeyOutput;
using test::FakeMidiService;
using Port = StatusFacts::Port;

constexpr int kWaitMs = 5000;  // upper bound of every wait; the awaited thing normally comes at once

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void Start(std::vector<std::string> ports, bool trayAvailable = true, bool outputWorking = true) {
    midi = std::make_shared<FakeMidiService>(std::move(ports), "SCRIPT");
    midi->OfferOwnPort(ownPort);
    midi->CheckAtOpen([] {  // ChecksAtOpen(): whether the busy cursor showed at each Open
      const QCursor* cursor = QGuiApplication::overrideCursor();
      return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    });
    TForm1::Options options;
    options.midiBackends.push_back(midi->Backend());
    options.showError = [this](const QString& message) { errors << message; };
    options.trayAvailable = [trayAvailable] { return trayAvailable; };
    options.exitWithoutTray = [this](TForm1&) {
      ++askedToExitWithoutTray;
      return exitWithoutTray;
    };
    options.forceForeground = [this](TForm1& window) { foregroundWhileVisible.push_back(window.isVisible()); };
    options.statusNotifierHost = [this] { return statusNotifierHost; };
    options.settings = settings;
    options.instanceProblem = instanceProblem;
    // Offscreen there is no window system to ask: the platform's own idea of the focus
    // stands in for it, so that the tests can give vemo's window the focus.
    options.ownWindowFocused = [] {
      const QWindow* focused = QGuiApplication::focusWindow();
      return focused != nullptr && focused->isVisible();
    };
    output.SetWorking(outputWorking);
    form = std::make_unique<TForm1>(output, std::move(options));
    ui.emplace(*form);
  }

  // Runs the event loop until something ends it; 99 when nothing did within 10 s.
  static int ExecUntilExit() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    return QCoreApplication::exec();
  }

  // Waits until the recorded keystrokes are exactly `expected`.
  bool TypedBecomes(const std::string& expected) {
    return QTest::qWaitFor([&] { return output.Typed() == expected; }, kWaitMs);
  }
  bool PortBecomes(Port port) {
    return QTest::qWaitFor([&] { return form->Status().port == port; }, kWaitMs);
  }

  RecordingKeyOutput output;
  std::string ownPort;                  // set before Start: the service offers vemo's own port
  bool statusNotifierHost = false;      // set before Start: the tray is a StatusNotifierItem host
  QString instanceProblem;              // set before Start: why a second vemo could run beside
  SettingsStore* settings = nullptr;    // set before Start: the window keeps its settings there
  bool exitWithoutTray = false;         // the answer to the close's question without a tray
  int askedToExitWithoutTray = 0;
  std::shared_ptr<FakeMidiService> midi;
  QStringList errors;
  std::vector<bool> foregroundWhileVisible;
  std::unique_ptr<TForm1> form;
  std::optional<test::MainWindowView> ui;  // the controls of `form`
};

TEST_F(MainWindowTest, LaysOutTheWindowAsDesignedAndFollowsTheAnchors) {
  Start({"keys"});
  EXPECT_EQ(form->windowTitle(), "VEMO");
  EXPECT_EQ(form->size(), QSize(472, 718));  // the status area's 170 pixels under the designed 548
  EXPECT_EQ(ui->Label1->text(), "Midi输入端口：");
  EXPECT_FALSE(ui->cboMidiInput->isEditable());
  EXPECT_EQ(ui->txtMap->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(ui->txtMap->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(ui->txtMap->document()->blockCount(), 26);
  EXPECT_EQ(ui->txtMap->document()->firstBlock().text(), "43=a");
  EXPECT_EQ(ui->txtMap->document()->lastBlock().text(), "62=2");

  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(form->font().pixelSize(), 16);
  ASSERT_FALSE(form->font().families().isEmpty());
  EXPECT_EQ(form->font().families().first(), "微软雅黑");
  EXPECT_EQ(ui->txtMap->font().pixelSize(), 16);  // every control uses the window's font
  // So do the windows of their own: menus (the editor's preset submenu), tool tips, dialogs.
  for (const QFont& font : {QApplication::font("QMenu"), QToolTip::font(), QApplication::font("QMessageBox"),
                            ui->PopupMenu1->font()}) {
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.families().value(0), "微软雅黑");
  }

  form->show();
  struct Expected {
    const char* what;
    QWidget* widget;
    QRect designed;
    QRect grown;  // after the client area grew by 100 x 50
  };
  const Expected controls[] = {
      {"Label1", ui->Label1, {16, 19, 114, 21}, {16, 19, 114, 21}},
      {"cboMidiInput", ui->cboMidiInput, {136, 16, 321, 29}, {136, 16, 421, 29}},
      {"txtMap", ui->txtMap, {8, 51, 441, 497}, {8, 51, 541, 547}},
      {"StatusArea1", ui->StatusArea1, {8, 548, 441, 170}, {8, 598, 541, 170}},
  };
  for (const auto& c : controls) EXPECT_EQ(c.widget->geometry(), c.designed) << c.what;
  form->resize(572, 768);
  for (const auto& c : controls) EXPECT_EQ(c.widget->geometry(), c.grown) << c.what;
}

// Below its minimum the window would lose its port list (at 150 x 120 it was gone): it keeps
// room for a port name, a few lines of the map and the whole status area.
TEST_F(MainWindowTest, HasAMinimumSizeThatKeepsEveryControlInSight) {
  Start({"keys"});
  form->show();
  form->resize(150, 120);
  EXPECT_GE(form->width(), 320);
  EXPECT_GE(ui->cboMidiInput->width(), 150);
  EXPECT_GE(ui->txtMap->height(), 88);
  EXPECT_EQ(ui->StatusArea1->geometry().bottom(), form->height() - 1);
  EXPECT_EQ(ui->StatusArea1->height(), ui->StatusArea1->NeededHeight(ui->StatusArea1->width()));
}

TEST_F(MainWindowTest, IsCentredAtTheFirstShowingOnly) {
  Start({"keys"});
  form->show();
  const QRect screen = form->screen()->geometry();
  const QRect desktop = form->screen()->availableGeometry();
  const QRect frame = form->frameGeometry();
  EXPECT_EQ(frame.topLeft(), CentredOnScreen(screen, desktop, frame.size()));

  form->move(desktop.left() + 10, desktop.top() + 20);
  const QPoint moved = form->pos();
  form->close();  // hides
  ASSERT_TRUE(form->isHidden());
  ui->actShow->trigger();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->pos(), moved);
}

// On the screen, not on the desktop that panels leave: a panel at the top or bottom does not
// move the window; only a window that would start left of or above the desktop is pushed in.
TEST(CentredOnScreen, CentresOnTheScreenAndKeepsTheTopLeftCornerOnTheDesktop) {
  struct Case {
    const char* what;
    QRect screen;
    QRect desktop;
    QSize window;
    QPoint expected;
  };
  const Case cases[] = {
      {"no panel", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {472, 569}, {404, 115}},
      {"panel at the bottom", {0, 0, 1280, 800}, {0, 0, 1280, 772}, {472, 569}, {404, 115}},
      {"panel at the top", {0, 0, 1280, 800}, {0, 28, 1280, 772}, {472, 569}, {404, 115}},
      {"tall panel at the top", {0, 0, 1280, 800}, {0, 200, 1280, 600}, {472, 569}, {404, 200}},
      {"panel on the left", {0, 0, 1280, 800}, {500, 0, 780, 800}, {472, 569}, {500, 115}},
      {"window larger than the screen", {0, 0, 400, 300}, {0, 20, 400, 280}, {472, 569}, {0, 20}},
      {"second screen on the right", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1040}, {472, 569}, {2004, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(CentredOnScreen(c.screen, c.desktop, c.window), c.expected) << c.what;
}

TEST_F(MainWindowTest, TabInTheKeyMapEditorMovesTheFocusAndLeavesTheTextAlone) {
  Start({"keys"});
  form->show();
  QApplication::setActiveWindow(form.get());
  ui->txtMap->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->txtMap->hasFocus(); }, kWaitMs));
  const QString before = ui->txtMap->toPlainText();
  QTest::keyClick(ui->txtMap, Qt::Key_Tab);
  EXPECT_EQ(ui->txtMap->toPlainText(), before);
  EXPECT_TRUE(ui->cboMidiInput->hasFocus()) << "focus is on " << QApplication::focusWidget();
}

TEST_F(MainWindowTest, TheMapAndTheChosenPortComeBackAfterARestart) {
  QTemporaryDir folder;
  {
    SettingsStore store(folder.path());
    settings = &store;
    Start({"a", "b"});
    form->show();
    ui->txtMap->setPlainText(QStringLiteral("43=z"));
    ui->cboMidiInput->setFocus();
    QTest::keyClick(ui->cboMidiInput, Qt::Key_End);
    ASSERT_EQ(midi->OpenPort(), "b");
    form.reset();  // saves what is pending
  }
  {
    SettingsStore store(folder.path());
    settings = &store;
    Start({"a", "b"});
    EXPECT_EQ(ui->txtMap->toPlainText(), "43=z");
    EXPECT_EQ(midi->OpenPort(), "b");
    EXPECT_EQ(ui->cboMidiInput->currentText(), "b");
    ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
    EXPECT_TRUE(TypedBecomes("+Z")) << output.Typed();
    form.reset();
  }
}

// What comes back is the text the map was built from, character for character: a line that
// starts with a no-break space does nothing (it is marked), and must not come back with a
// plain space, which the map ignores, to type and hide the line after it.
TEST_F(MainWindowTest, TheSavedMapIsTheTextTheMapIsBuiltFrom) {
  // @hold=0: the notes come faster than the key timing's hold, and the test reads their order.
  const QString text = QStringLiteral("@hold=0\n\u00A043=x\n43=a\n44=b\u2028" "45=c");  // and a Shift+Enter break
  QTemporaryDir folder;
  {
    SettingsStore store(folder.path());
    settings = &store;
    Start({"a"});
    ui->txtMap->setPlainText(text);
    ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
    ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
    ASSERT_TRUE(TypedBecomes("+A -A")) << output.Typed();
    form.reset();  // saves what is pending
  }
  output.ClearTyped();
  {
    SettingsStore store(folder.path());
    settings = &store;
    Start({"a"});
    std::u16string built;
    KeyMapText(*ui->txtMap->document(), built);
    EXPECT_EQ(built, u"@hold=0\r\n\u00A043=x\r\n43=a\r\n44=b\r\n45=c");
    ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
    ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
    ASSERT_TRUE(midi->Deliver({0x90, 0x45, 100}));
    ASSERT_TRUE(midi->Deliver({0x80, 0x45, 0}));
    EXPECT_TRUE(TypedBecomes("+A -A +C -C")) << output.Typed();
    form.reset();
  }
}

TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadGivesTheDefaultsAndTheStatusLineSaysSo) {
  QTemporaryDir folder;
  QFile file(folder.path() + QStringLiteral("/settings.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"format\": 1, \"keyMap\": \"43=");
  file.close();
  SettingsStore store(folder.path());
  settings = &store;
  Start({"a", "b"});
  EXPECT_EQ(ui->txtMap->document()->blockCount(), 26);
  EXPECT_EQ(midi->OpenPort(), "a");
  EXPECT_TRUE(form->StatusText().contains(QStringLiteral("无法读取保存的设置，已改用默认键位表")))
      << form->StatusText().toStdString();
  form.reset();
}

// Nothing keeps a second vemo from running (no runtime folder of the user's own): said for the
// whole run, not only on a terminal nobody reads.
TEST_F(MainWindowTest, WhenASecondVemoCannotBeKeptFromRunningTheStatusLineSaysSoAllAlong) {
  instanceProblem = QStringLiteral("找不到只属于你的运行目录，无法阻止第二个 vemo 同时运行：请设置 XDG_RUNTIME_DIR");
  Start({"a"});
  EXPECT_TRUE(form->StatusText().contains(instanceProblem)) << form->StatusText().toStdString();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusText().contains(QStringLiteral("80 43")); }, kWaitMs));
  EXPECT_TRUE(form->StatusText().contains(instanceProblem)) << form->StatusText().toStdString();
  form.reset();
}

TEST_F(MainWindowTest, TrayIconShowsTheTitleAndItsMenu) {
  Start({"keys"});
  // The title, then where MIDI comes from.
  EXPECT_EQ(ui->TrayIcon1->toolTip(), ApplicationTitle() + "\n端口：keys");
  EXPECT_EQ(ui->TrayIcon1->contextMenu(), ui->PopupMenu1);
  EXPECT_FALSE(ui->TrayIcon1->icon().isNull());
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_EQ(ui->TrayIcon1->icon().availableSizes().value(0), QSize(32, 32));

  const QList<QAction*> items = ui->PopupMenu1->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0], ui->actShow);
  EXPECT_EQ(items[0]->text(), "显示");
  EXPECT_EQ(items[1], ui->actPause);
  EXPECT_EQ(items[1]->text(), "暂停");
  EXPECT_TRUE(items[1]->isCheckable());
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(items[3]->text(), "退出");
  EXPECT_EQ(ui->PopupMenu1->defaultAction(), ui->actShow);
  EXPECT_TRUE(ui->actShow->font().bold());
}

TEST_F(MainWindowTest, ClosingHidesAndTranslationGoesOn) {
  Start({"keys"});
  form->show();
  EXPECT_FALSE(form->close());  // refused: the window only hides
  EXPECT_TRUE(form->isHidden());
  EXPECT_FALSE(form->ExitRequested());

  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+A")) << output.Typed();
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  EXPECT_TRUE(TypedBecomes("+A -A")) << output.Typed();
  EXPECT_EQ(midi->OpenPort(), "keys");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(MainWindowTest, WithoutATrayClosingMinimizesInsteadOfHiding) {
  Start({"keys"}, /*trayAvailable=*/false);
  form->show();
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
}

// Without a tray the close is the way out: it asks, and ending there is "退出": the input
// that came first is typed, no key stays down, the settings are saved, the loop ends.
TEST_F(MainWindowTest, WithoutATrayTheCloseAsksAndEndsVemoTheCleanWay) {
  QTemporaryDir folder;
  SettingsStore store(folder.path());
  settings = &store;
  exitWithoutTray = true;
  Start({"keys"}, /*trayAvailable=*/false);
  form->show();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));
  ui->txtMap->setPlainText(QStringLiteral("43=a\n44=q"));
  QTimer::singleShot(0, form.get(), [this] { form->close(); });
  EXPECT_EQ(ExecUntilExit(), 0);
  EXPECT_EQ(askedToExitWithoutTray, 1);
  EXPECT_TRUE(form->ExitRequested());
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(output.DownKeys(), "") << output.Typed();
  EXPECT_EQ(midi->OpenPort(), "");
  SettingsStore reread(folder.path());
  const std::optional<SavedSettings> saved = reread.Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->keyMap, "43=a\n44=q");
  form.reset();
}

// The question comes only without a tray, and choosing to stay keeps vemo typing, minimised.
TEST_F(MainWindowTest, WithATrayTheCloseAsksNothingAndWithoutOneStayingMinimises) {
  Start({"keys"});
  form->show();
  form->close();
  EXPECT_EQ(askedToExitWithoutTray, 0);
  EXPECT_TRUE(form->isHidden());
  ui.reset();
  form.reset();

  Start({"keys"}, /*trayAvailable=*/false);
  form->show();
  form->close();
  EXPECT_EQ(askedToExitWithoutTray, 1);
  EXPECT_FALSE(form->ExitRequested());
  EXPECT_TRUE(form->isMinimized());
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+A")) << output.Typed();
}

TEST_F(MainWindowTest, DoubleClickOnTheTrayIconShowsTheWindowThenBringsItForward) {
  Start({"keys"});
  form->show();
  form->close();
  ASSERT_TRUE(form->isHidden());
  emit ui->TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(foregroundWhileVisible, std::vector<bool>{true});
}

// A StatusNotifierItem host reports a click on the icon as Trigger and never as DoubleClick;
// elsewhere Trigger is a single click, which does nothing. A host that does not draw the menu
// asks the item for it (ContextMenu; SecondaryActivate, which Qt reports as a middle click).
TEST_F(MainWindowTest, AnActivationOnAStatusNotifierHostShowsTheWindowThenBringsItForward) {
  using Reason = QSystemTrayIcon::ActivationReason;
  struct Case {
    const char* what;
    bool onStatusNotifierHost;
    Reason reason;
    bool shows;
    bool menu = false;  // the tray menu pops up
  };
  const Case cases[] = {
      {"activation on a StatusNotifierItem host", true, QSystemTrayIcon::Trigger, true},
      {"double-click on a StatusNotifierItem host", true, QSystemTrayIcon::DoubleClick, true},
      {"secondary activation on a StatusNotifierItem host", true, QSystemTrayIcon::MiddleClick, false, true},
      {"menu request on a StatusNotifierItem host", true, QSystemTrayIcon::Context, false, true},
      {"single click on an XEmbed tray", false, QSystemTrayIcon::Trigger, false},
      {"double-click on an XEmbed tray", false, QSystemTrayIcon::DoubleClick, true},
      {"menu request on an XEmbed tray (Qt shows the menu itself)", false, QSystemTrayIcon::Context, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.reset();
    form.reset();
    foregroundWhileVisible.clear();
    statusNotifierHost = c.onStatusNotifierHost;
    Start({"keys"});
    form->show();
    form->close();
    ASSERT_TRUE(form->isHidden());
    emit ui->TrayIcon1->activated(c.reason);
    EXPECT_EQ(form->isVisible(), c.shows);
    EXPECT_EQ(foregroundWhileVisible, c.shows ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(ui->PopupMenu1->isVisible(), c.menu);
    ui->PopupMenu1->hide();
  }
}

TEST_F(MainWindowTest, ExitWhileHiddenTranslatesQueuedInputReleasesKeysAndEndsTheLoop) {
  Start({"keys"});
  form->show();
  form->close();
  ASSERT_TRUE(form->isHidden());

  // The notes are queued inside the component and "退出" comes before the event loop could
  // hand them over: the close itself must still translate them.
  QTimer::singleShot(0, form.get(), [this] {
    midi->Deliver({0x90, 0x43, 100});
    midi->Deliver({0x90, 0x44, 100});
    ui->actExit->trigger();
  });
  const int result = ExecUntilExit();

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(form->ExitRequested());
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(output.Typed().substr(0, 5), "+A +S") << output.Typed();
  EXPECT_EQ(output.DownKeys(), "") << output.Typed();  // ReleaseAll at exit
  EXPECT_EQ(midi->OpenPort(), "");
  EXPECT_FALSE(form->Translator().HasKeyMap());
}

TEST_F(MainWindowTest, ExitEndsTheLoopEvenThoughOtherWindowsRefuseToClose) {
  Start({"keys"});
  form->show();
  // quit() would ask every window to close first, and this one refuses.
  class RefusingWindow : public QWidget {
   protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
  } other;
  other.show();
  QTimer::singleShot(0, form.get(), [this] { ui->actExit->trigger(); });
  EXPECT_EQ(ExecUntilExit(), 0);
}

TEST_F(MainWindowTest, AnExitThatFailsToCloseThePortIsShownAndTheNextExitEnds) {
  Start({"keys"});
  form->show();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));
  midi->RefuseNextClose("the service refused");

  ui->actExit->trigger();  // outside the event loop: nothing could end it anyway
  EXPECT_EQ(errors, QStringList{"the service refused"});
  EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(form->ExitRequested());
  EXPECT_EQ(output.DownKeys(), "");  // vemo runs on hidden, with no key held

  QTimer::singleShot(0, form.get(), [this] { ui->actExit->trigger(); });
  EXPECT_EQ(ExecUntilExit(), 0);
  EXPECT_FALSE(form->Translator().HasKeyMap());
}

TEST_F(MainWindowTest, SwitchingPortsShowsTheBusyCursorAndReleasesHeldKeys) {
  Start({"one", "two"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_EQ(midi->OpenPort(), "one");
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));
  midi->ClearLog();

  QTest::keyClick(ui->cboMidiInput, Qt::Key_Down);  // the user picks "two"

  EXPECT_EQ(midi->Log(), "close one;open two;");
  EXPECT_EQ(midi->ChecksAtOpen(), std::vector<bool>{true});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(output.Typed(), "+A -A");  // the held key does not wait for a release that cannot come
  EXPECT_EQ(form->Status().port, Port::Open);
  EXPECT_TRUE(form->StatusText().contains("two")) << form->StatusText().toStdString();

  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  EXPECT_TRUE(TypedBecomes("+A -A +S")) << output.Typed();
}

TEST_F(MainWindowTest, APortThatCannotBeOpenedIsReportedInTheWindow) {
  Start({"one", "two"});
  form->show();
  midi->FailOpen("two", "busy elsewhere");
  midi->ClearLog();

  QTest::keyClick(ui->cboMidiInput, Qt::Key_Down);

  EXPECT_EQ(midi->Log(), "close one;open two;");
  EXPECT_EQ(midi->ChecksAtOpen(), std::vector<bool>{true});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form->Status().port, Port::OpenFailed);
  EXPECT_TRUE(form->StatusText().startsWith("无法打开 two")) << form->StatusText().toStdString();
  EXPECT_TRUE(form->StatusText().contains("busy elsewhere")) << form->StatusText().toStdString();
  EXPECT_EQ(ui->cboMidiInput->currentText(), "two");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

  // Choosing an entry again tries again.
  QTest::keyClick(ui->cboMidiInput, Qt::Key_Up);
  EXPECT_EQ(form->Status().port, Port::Open);
  EXPECT_EQ(midi->OpenPort(), "one");
}

TEST_F(MainWindowTest, ASwitchThatRaisesAnErrorShowsItAndSetsTheCursorBack) {
  Start({"one", "two"});
  form->show();
  midi->ClearLog();
  midi->RefuseNextClose("the service refused");

  QTest::keyClick(ui->cboMidiInput, Qt::Key_Down);

  EXPECT_EQ(midi->Log(), "close one;");  // the switch ends at the failing step
  EXPECT_EQ(errors, QStringList{"the service refused"});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form->Status().port, Port::OpenFailed);
  EXPECT_TRUE(form->StatusText().contains("the service refused")) << form->StatusText().toStdString();

  // vemo runs on: the next choice switches.
  QTest::keyClick(ui->cboMidiInput, Qt::Key_Down);  // already the last entry: nothing happens
  QTest::keyClick(ui->cboMidiInput, Qt::Key_Up);
  EXPECT_EQ(midi->OpenPort(), "one");
  EXPECT_EQ(form->Status().port, Port::Open);
}

TEST_F(MainWindowTest, StartsWithoutAnyPortAndOpensTheFirstOneThatAppears) {
  Start({});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  EXPECT_EQ(ui->cboMidiInput->count(), 0);
  EXPECT_EQ(form->Status().port, Port::NoPorts);
  EXPECT_TRUE(form->StatusText().startsWith("没有 MIDI 输入端口")) << form->StatusText().toStdString();
  EXPECT_TRUE(form->Translator().HasKeyMap());  // built although there was no port to open
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(midi->Log(), "");

  midi->SetPorts({"late"});
  ASSERT_TRUE(PortBecomes(Port::Open));
  EXPECT_EQ(midi->OpenPort(), "late");
  EXPECT_EQ(ui->cboMidiInput->currentText(), "late");
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+A")) << output.Typed();
}

TEST_F(MainWindowTest, ThePortListFollowsPortsAndEachEntryOpensThePortItNames) {
  Start({"a", "b"});
  form->show();
  ASSERT_EQ(midi->OpenPort(), "a");

  // A new port is listed; the open one stays open and selected.
  midi->ClearLog();
  midi->SetPorts({"c", "a", "b"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->cboMidiInput->count() == 3; }, kWaitMs));
  EXPECT_EQ(ui->cboMidiInput->currentText(), "a");
  EXPECT_EQ(midi->Log(), "");

  // The first entry now names "c", and opens "c" (not what was port 0 at start).
  ui->cboMidiInput->setFocus();
  QTest::keyClick(ui->cboMidiInput, Qt::Key_Home);
  EXPECT_EQ(ui->cboMidiInput->currentText(), "c");
  EXPECT_EQ(midi->OpenPort(), "c");
  EXPECT_EQ(midi->Log(), "close a;open c;");
}

TEST_F(MainWindowTest, AVanishedPortReleasesItsKeysAndIsReopenedWhenItReturns) {
  Start({"a", "b"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));

  midi->SetPorts({"b"});  // "a" unplugged while open
  ASSERT_TRUE(PortBecomes(Port::Lost)) << form->StatusText().toStdString();
  EXPECT_EQ(output.Typed(), "+A -A");
  EXPECT_TRUE(form->StatusText().startsWith("a 已断开")) << form->StatusText().toStdString();
  EXPECT_EQ(ui->cboMidiInput->currentIndex(), -1);  // "b" is not what the user chose
  EXPECT_EQ(ui->cboMidiInput->placeholderText(), "a（已断开）");
  EXPECT_EQ(midi->OpenPort(), "");

  midi->ClearLog();
  midi->SetPorts({"b", "a"});  // plugged in again
  ASSERT_TRUE(PortBecomes(Port::Open)) << form->StatusText().toStdString();
  EXPECT_EQ(midi->OpenPort(), "a");
  EXPECT_EQ(midi->Log(), "open a;");
  EXPECT_EQ(ui->cboMidiInput->currentText(), "a");
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  EXPECT_TRUE(TypedBecomes("+A -A +S")) << output.Typed();
}

// A port's name is the service's bytes, which need not be UTF-8. The decoy is what a round trip
// of the first name through UTF-16 text makes of it.
TEST_F(MainWindowTest, APortNamedInBytesThatAreNotUtf8OpensReopensAndIsShownReadably) {
  const std::string latin1 = "caf\xE9";
  const std::string decoy = "caf\xEF\xBF\xBD";
  Start({latin1, decoy});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  EXPECT_EQ(midi->OpenPort(), latin1);
  EXPECT_EQ(ui->cboMidiInput->itemText(0), "caf\\xE9");
  EXPECT_EQ(ui->cboMidiInput->itemText(1), QStringLiteral("caf\uFFFD"));
  EXPECT_TRUE(form->StatusText().startsWith("端口：caf\\xE9 ·")) << form->StatusText().toStdString();

  midi->SetPorts({decoy});
  ASSERT_TRUE(PortBecomes(Port::Lost)) << form->StatusText().toStdString();
  EXPECT_EQ(ui->cboMidiInput->placeholderText(), "caf\\xE9（已断开）");

  midi->ClearLog();
  midi->SetPorts({decoy, latin1});
  ASSERT_TRUE(PortBecomes(Port::Open)) << form->StatusText().toStdString();
  EXPECT_EQ(midi->Log(), "open " + latin1 + ";");
  EXPECT_EQ(ui->cboMidiInput->currentIndex(), 1);

  QTest::keyClick(ui->cboMidiInput, Qt::Key_Up);  // the decoy, then back
  EXPECT_EQ(midi->OpenPort(), decoy);
  QTest::keyClick(ui->cboMidiInput, Qt::Key_Down);
  EXPECT_EQ(midi->OpenPort(), latin1);
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+A")) << output.Typed();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// WinMM tells nothing; Windows' notice of a change of devices has the list read again.
TEST_F(MainWindowTest, ASilentServiceIsListedAgainWhenTheSystemSaysDevicesChanged) {
  Start({"USB MIDI", "USB MIDI (2)"});
  form->show();
  ASSERT_EQ(midi->OpenPort(), "USB MIDI");
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));

  midi->SetPortsSilently({"USB MIDI (2)"});  // unplugged while open
  QTest::qWait(100);
  EXPECT_EQ(form->Status().port, Port::Open) << "nothing should look without a notice";
  form->DevicesChanged();
  ASSERT_TRUE(PortBecomes(Port::Lost)) << form->StatusText().toStdString();
  EXPECT_EQ(output.Typed(), "+A -A");
  EXPECT_TRUE(form->StatusText().startsWith("USB MIDI 已断开")) << form->StatusText().toStdString();

  // Plugged in again, with its driver ready only after the notice: the second look finds it.
  form->DevicesChanged();
  QTest::qWait(50);
  EXPECT_EQ(form->Status().port, Port::Lost);
  midi->SetPortsSilently({"USB MIDI", "USB MIDI (2)"});
  ASSERT_TRUE(PortBecomes(Port::Open)) << form->StatusText().toStdString();
  EXPECT_EQ(midi->OpenPort(), "USB MIDI");
  EXPECT_EQ(ui->cboMidiInput->currentText(), "USB MIDI");
}

TEST_F(MainWindowTest, ATypedEditRebuildsTheKeyMap) {
  Start({"keys"});
  form->show();
  ui->txtMap->setFocus();
  QTest::keyClick(ui->txtMap, Qt::Key_A, Qt::ControlModifier);  // select all
  QTest::keyClicks(ui->txtMap, "43=z");
  QTest::keyClick(ui->txtMap, Qt::Key_Return);
  QTest::keyClicks(ui->txtMap, "44=1");
  QTest::keyClick(ui->txtMap, Qt::Key_Return);
  QTest::keyClicks(ui->txtMap, "@hold=0");  // keys leave as they come
  EXPECT_EQ(ui->txtMapMarks->Text(), u"43=z\r\n44=1\r\n@hold=0");

  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  ASSERT_TRUE(midi->Deliver({0x90, 0x45, 100}));  // "45=d" is gone with the old text
  EXPECT_TRUE(TypedBecomes("+Z -Z +1")) << output.Typed();
  QTest::qWait(50);  // nothing more arrives
  EXPECT_EQ(output.Typed(), "+Z -Z +1");
}

// The map is rebuilt from the text the highlighter keeps; every way the text changes must
// have brought that text up to date before the editor says it changed.
TEST_F(MainWindowTest, EveryKindOfEditRebuildsTheKeyMapFromTheNewText) {
  Start({"keys"});
  form->show();
  int changes = 0;
  std::vector<std::string> stale;
  QObject::connect(ui->txtMap, &QPlainTextEdit::textChanged, form.get(), [&] {
    ++changes;
    std::u16string now;
    KeyMapText(*ui->txtMap->document(), now);
    if (ui->txtMapMarks->Text() != now) stale.push_back(QString::fromStdU16String(now).toStdString());
  });
  auto value = [&](std::u16string_view key) -> std::string {
    const std::u16string* found = form->Translator().KeyMap()->Find(key);
    return found == nullptr ? "-" : QString::fromStdU16String(*found).toStdString();
  };

  ui->txtMap->setPlainText(QStringLiteral("43=a"));
  EXPECT_EQ(value(u"43"), "A");
  EXPECT_EQ(value(u"44"), "-");

  ui->txtMap->setFocus();
  ui->txtMap->moveCursor(QTextCursor::End);
  QTest::keyClicks(ui->txtMap, "b");
  EXPECT_EQ(value(u"43"), "AB");

  QGuiApplication::clipboard()->setText(QStringLiteral("\n44=s"));
  QTest::keyClick(ui->txtMap, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(value(u"44"), "S");

  QTest::keyClick(ui->txtMap, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(value(u"44"), "-");
  EXPECT_EQ(value(u"43"), "AB");

  ui->txtMap->clear();
  EXPECT_EQ(form->Translator().KeyMap()->Count(), 0);

  EXPECT_GE(changes, 5);
  EXPECT_EQ(stale, std::vector<std::string>{});  // the texts the map would have missed
}

TEST_F(MainWindowTest, TheStatusLineSaysWhyKeysCannotBeSent) {
  Start({"keys"}, true, /*outputWorking=*/false);
  EXPECT_TRUE(form->StatusText().contains("无法发送按键")) << form->StatusText().toStdString();
}

TEST_F(MainWindowTest, TheStatusLineReportsRefusedKeystrokesUntilTheyWorkAgain) {
  Start({"keys"});
  EXPECT_TRUE(form->StatusText().contains("按键：recording")) << form->StatusText().toStdString();
  output.RefuseAll();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusText().contains("无法发送按键"); }, kWaitMs))
      << form->StatusText().toStdString();
  EXPECT_TRUE(form->StatusText().contains("the test refused the keystroke")) << form->StatusText().toStdString();

  output.RefuseAll(false);
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  ASSERT_TRUE(TypedBecomes("+S"));
  EXPECT_TRUE(form->StatusText().contains("按键：recording")) << form->StatusText().toStdString();
}

TEST_F(MainWindowTest, TheStatusLineCountsDroppedMessages) {
  Start({"keys"});
  // More than the component queues (1024) before the event loop takes any: the rest is dropped.
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(midi->Deliver({0x90, 0x00, 100}));  // "00" is not mapped
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Status().dropped > 0; }, kWaitMs)) << form->StatusText().toStdString();
  EXPECT_TRUE(form->StatusText().endsWith(QStringLiteral("已丢弃 %1 条消息").arg(form->Status().dropped)))
      << form->StatusText().toStdString();
  EXPECT_EQ(form->Status().dropped, ui->MidiInput1->DroppedCount());
  EXPECT_EQ(output.Typed(), "");
}

TEST_F(MainWindowTest, TheMonitorShowsTheLastFiveMessagesAndIsDrawnAtMostOncePerTick) {
  Start({"keys"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  StatusArea& area = *ui->StatusArea1;
  const std::uint64_t before = area.MonitorRefreshes();

  // A burst of 33 notes that the map does not know, all waiting before the loop runs.
  for (std::uint8_t note = 0x22; note <= 0x42; ++note) ASSERT_TRUE(midi->Deliver({0x90, note, 100}));
  const QString last = "90 42 64 键 F#4：无映射";
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Status().lastMessage == last; }, kWaitMs))
      << form->StatusText().toStdString();
  QTest::qWait(2 * StatusArea::kRefreshIntervalMs);
  EXPECT_EQ(area.MonitorRefreshes() - before, 1u);  // one pass: drawn once, at once
  const QStringList fiveLast{last, "90 41 64 键 F4：无映射", "90 40 64 键 E4：无映射",
                             "90 3F 64 键 D#4：无映射", "90 3E 64 键 D4：无映射"};
  EXPECT_EQ(area.MonitorLines(), fiveLast);
  EXPECT_EQ(form->StatusText(), "端口：keys · 按键：recording · " + last);

  // Bursts in passes of their own, as fast as the loop runs: drawn no more often than the tick.
  const std::uint64_t drawn = area.MonitorRefreshes();
  QElapsedTimer clock;
  clock.start();
  for (int burst = 0; burst < 200; ++burst) {
    ASSERT_TRUE(midi->Deliver({0x90, 0x30, 100}));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return area.MonitorLines().value(0) == "90 43 64 键 G4：按下 A"; }, kWaitMs))
      << area.MonitorLines().join(" | ").toStdString();
  const auto ticks = static_cast<std::uint64_t>(clock.elapsed() / StatusArea::kRefreshIntervalMs);
  EXPECT_LE(area.MonitorRefreshes() - drawn, ticks + 2) << clock.elapsed() << " ms";
  EXPECT_EQ(area.MonitorLines().value(1), "90 30 64 键 C3：无映射");
}

// Pause, from the tray menu and from the window's button: the keys held are released at once,
// no key goes down, releases still go out, the monitor goes on and says why; the tray shows it.
TEST_F(MainWindowTest, PauseReleasesHeldKeysPressesNoneAndShowsItInTheTray) {
  Start({"keys"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  const qint64 typingIcon = ui->TrayIcon1->icon().cacheKey();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));

  ui->actPause->trigger();  // as the tray menu's item
  EXPECT_TRUE(form->Paused());
  EXPECT_EQ(output.Typed(), "+A -A");
  EXPECT_EQ(output.DownKeys(), "");
  EXPECT_NE(ui->TrayIcon1->icon().cacheKey(), typingIcon);
  EXPECT_TRUE(ui->TrayIcon1->toolTip().contains("已暂停")) << ui->TrayIcon1->toolTip().toStdString();
  EXPECT_TRUE(form->StatusText().contains("已暂停")) << form->StatusText().toStdString();

  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ui->StatusArea1->MonitorLines().value(0) == "90 44 64 键 G#4：未发送 S（已暂停）"; }, kWaitMs))
      << ui->StatusArea1->MonitorLines().join(" | ").toStdString();
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));  // the release of the key let go at the pause
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ui->StatusArea1->MonitorLines().value(0) == "80 43 00 键 G4：A 未按下"; }, kWaitMs))
      << ui->StatusArea1->MonitorLines().join(" | ").toStdString();
  ASSERT_TRUE(midi->Deliver({0x80, 0x44, 0}));
  ASSERT_TRUE(TypedBecomes("+A -A -A -S")) << output.Typed();
  EXPECT_EQ(output.DownKeys(), "");

  // The window's button goes on.
  auto* button = ui->StatusArea1->findChild<QToolButton*>("btnPause");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isChecked());
  button->click();
  EXPECT_FALSE(form->Paused());
  EXPECT_FALSE(ui->actPause->isChecked());
  EXPECT_EQ(ui->TrayIcon1->icon().cacheKey(), typingIcon);
  EXPECT_FALSE(ui->TrayIcon1->toolTip().contains("已暂停"));
  const std::string before = output.Typed();
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  EXPECT_TRUE(TypedBecomes(before + " +S")) << output.Typed();
}

TEST_F(MainWindowTest, CtrlQInTheWindowEndsVemoAsExitDoes) {
  Start({"keys"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(TypedBecomes("+A"));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ui->txtMap->setFocus();
  const QString mapBefore = ui->txtMap->toPlainText();
  QTimer::singleShot(0, [&] { QTest::keyClick(ui->txtMap, Qt::Key_Q, Qt::ControlModifier); });
  EXPECT_EQ(ExecUntilExit(), 0);
  EXPECT_TRUE(form->ExitRequested());
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(output.DownKeys(), "");  // the clean way: keys released
  EXPECT_EQ(ui->txtMap->toPlainText(), mapBefore);  // no "q" typed into the map
}

// Every notice at once, at the default width: each row and the notice box are as high as their
// wrapped text, and the window grew by as much (the editor keeping its size where there is room).
TEST_F(MainWindowTest, TheStatusAreaShowsEveryNoticeWholeAndTheWindowGrowsForThem) {
  instanceProblem = QStringLiteral("找不到只属于你的运行目录，无法阻止第二个 vemo 同时运行：请设置 XDG_RUNTIME_DIR");
  Start({"a port with a rather long name that the row must wrap rather than cut: USB MIDI Keyboard 61"});
  form->show();
  form->SetKeyGuardProblem(QStringLiteral("vemo-keyguard 已结束，正在重新启动：vemo 被强行结束时，按住的键可能不会松开"));
  form->SetFrontRefusesKeys(true, QStringLiteral("以管理员身份运行的游戏窗口"));
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->StatusArea1->MonitorLines().isEmpty(); }, kWaitMs));
  QCoreApplication::processEvents();

  const QRect area = ui->StatusArea1->geometry();
  EXPECT_EQ(area.top(), ui->txtMap->geometry().bottom() + 1);
  // The editor keeps its designed size, unless the window would reach past the screen's bottom:
  // then it gives way, and the window ends at the bottom.
  const int screenBottom = form->screen()->availableGeometry().bottom();
  if (form->frameGeometry().bottom() < screenBottom) {
    EXPECT_EQ(ui->txtMap->geometry(), QRect(8, 51, 441, 497));
  } else {
    EXPECT_EQ(form->frameGeometry().bottom(), screenBottom);
    EXPECT_GE(ui->txtMap->height(), 88);
  }
  EXPECT_GT(form->height(), 718);
  EXPECT_EQ(area.height(), ui->StatusArea1->NeededHeight(area.width()));
  int shown = 0;
  for (QLabel* label : ui->StatusArea1->findChildren<QLabel*>()) {
    if (label->isHidden()) continue;
    ++shown;
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    EXPECT_TRUE(QRect(QPoint(0, 0), area.size()).contains(label->geometry()));
  }
  EXPECT_EQ(shown, 3);  // port, keys, notices
  EXPECT_TRUE(form->StatusText().contains(instanceProblem));
  EXPECT_GE(form->minimumHeight(), 51 + area.height());
  // The tray's tool tip names the port and every fault too.
  const QString tip = ui->TrayIcon1->toolTip();
  EXPECT_TRUE(tip.contains("USB MIDI Keyboard 61")) << tip.toStdString();
  EXPECT_TRUE(tip.contains(instanceProblem)) << tip.toStdString();
  EXPECT_TRUE(tip.contains("收不到按键")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("vemo-keyguard")) << tip.toStdString();
}

// Keys typed while vemo's window has the focus would go into its own key map. Presses wait for
// the focus to leave; a key held from before is still released; the monitor says why.
TEST_F(MainWindowTest, NoKeyIsPressedWhileVemosWindowHasTheFocus) {
  Start({"keys"});
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));  // held from before
  ASSERT_TRUE(TypedBecomes("+S"));

  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ui->txtMap->setFocus();
  const QString mapBefore = ui->txtMap->toPlainText();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0xB0, 0x45, 127}));  // a control change taps
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form->Status().lastMessage == "B0 45 7F 键 cc45：未发送 D（vemo 窗口有焦点）"; }, kWaitMs))
      << form->StatusText().toStdString();
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x44, 0}));
  EXPECT_TRUE(TypedBecomes("+S -A -S")) << output.Typed();  // releases only, no key left down
  EXPECT_EQ(output.DownKeys(), "");
  EXPECT_EQ(ui->txtMap->toPlainText(), mapBefore);

  form->close();  // hidden: its keys go elsewhere again
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  EXPECT_TRUE(TypedBecomes("+S -A -S +A")) << output.Typed();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusText().endsWith("90 43 64 键 G4：按下 A"); }, kWaitMs))
      << form->StatusText().toStdString();
}

TEST_F(MainWindowTest, OwnPortIsTheFirstEntryWithoutOtherPortsAndGivesWayToAMachinePort) {
  ownPort = "script:vemo-in";
  Start({});
  form->show();
  ASSERT_EQ(ui->cboMidiInput->count(), 1);
  EXPECT_EQ(ui->cboMidiInput->currentText(), "vemo");
  EXPECT_TRUE(ui->cboMidiInput->itemData(0, Qt::ToolTipRole).toString().contains("script:vemo-in"));
  EXPECT_EQ(midi->Log(), "open (own);");
  EXPECT_EQ(form->Status().port, Port::Open);
  EXPECT_TRUE(form->StatusText().startsWith("端口：vemo ·")) << form->StatusText().toStdString();
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  EXPECT_TRUE(TypedBecomes("+A -A")) << output.Typed();

  // It was opened only for want of another: the first machine port that appears is opened.
  midi->ClearLog();
  midi->SetPorts({"keys"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return midi->OpenPort() == "keys"; }, kWaitMs)) << midi->Log();
  EXPECT_EQ(midi->Log(), "close (own);open keys;");
  ASSERT_EQ(ui->cboMidiInput->count(), 2);
  EXPECT_EQ(ui->cboMidiInput->itemText(0), "keys");
  EXPECT_EQ(ui->cboMidiInput->itemText(1), "vemo");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(MainWindowTest, OwnPortIsListedOnceAfterTheMachinePortsAndStaysWhenChosen) {
  ownPort = "script:vemo-in";
  Start({"keys", "script:vemo-in"});  // a service that lists our own port among its sources
  form->show();
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_EQ(ui->cboMidiInput->count(), 2);
  EXPECT_EQ(ui->cboMidiInput->itemText(0), "keys");
  EXPECT_EQ(ui->cboMidiInput->itemText(1), "vemo");
  EXPECT_EQ(midi->OpenPort(), "keys");

  midi->ClearLog();
  QTest::keyClick(ui->cboMidiInput, Qt::Key_End);  // the user picks "vemo"
  EXPECT_EQ(midi->Log(), "close keys;open (own);");
  EXPECT_EQ(form->Status().port, Port::Open);

  // A port that appears now changes nothing: the user chose.
  midi->ClearLog();
  midi->SetPorts({"new", "keys"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->cboMidiInput->count() == 3; }, kWaitMs));
  QTest::qWait(20);
  EXPECT_EQ(midi->Log(), "");
  EXPECT_EQ(ui->cboMidiInput->currentText(), "vemo");
  ASSERT_TRUE(midi->Deliver({0x90, 0x44, 100}));
  EXPECT_TRUE(TypedBecomes("+S")) << output.Typed();
}

// The ready-made maps load from the editor's context menu: the whole text in one step that one
// undo takes back exactly, and the map is rebuilt each time as for any edit.
TEST_F(MainWindowTest, APresetFromTheEditorMenuReplacesTheMapInOneUndoStep) {
  Start({"keys"});
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ui->txtMap->setFocus();
  const QString before = ui->txtMap->toPlainText();

  // What a right click in the editor shows.
  const QPoint at(20, 20);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, ui->txtMap->viewport()->mapToGlobal(at));
  QApplication::sendEvent(ui->txtMap->viewport(), &click);
  QPointer<QMenu> shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->actions().contains(ui->txtMapMenu->LearnAction()));
  auto* presets = shown->findChild<QMenu*>(QStringLiteral("mnuPresets"));
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(presets->title(), "载入预设键位");
  QStringList titles;
  for (const QAction* entry : presets->actions()) titles << entry->text();
  EXPECT_EQ(titles, QStringList({"原神 · 风物之诗琴 21 键", "光·遇 · 15 键", "Roblox 钢琴 · 61 键（含延音踏板）",
                                 "燕云十六声 · 36 键"}));

  QSignalSpy changed(ui->txtMap, &QPlainTextEdit::textChanged);
  presets->actions().at(2)->trigger();
  shown->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, kWaitMs));  // closing deletes it
  const QString roblox = KeyMapPresetText(KeyMapPresets()[2]);
  EXPECT_EQ(ui->txtMap->toPlainText(), roblox);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(QString::fromStdU16String(std::u16string(ui->txtMapMarks->Text())),
            QString(roblox).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));

  // The map in effect is the preset's: the default map's "43=a" is gone.
  ASSERT_TRUE(test::FocusAnotherProgram());
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  std::string typed;
  if (DiagnoseKeyMap(u"n40=a").empty()) {
    typed = "+O -O";  // G4 is the letter o on the Roblox piano
    EXPECT_TRUE(TypedBecomes(typed)) << output.Typed();
  } else {  // a grammar without note keys: no line of the preset is reached
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Status().lastMessage.startsWith("80 43 00"); }, kWaitMs))
        << form->StatusText().toStdString();
    EXPECT_EQ(output.Typed(), "");
  }

  ui->txtMap->undo();
  EXPECT_EQ(ui->txtMap->toPlainText(), before);
  EXPECT_FALSE(ui->txtMap->document()->isUndoAvailable()) << "loading took more than one undo step";
  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));
  typed += typed.empty() ? "+A -A" : " +A -A";
  EXPECT_TRUE(TypedBecomes(typed)) << output.Typed();
}

// Learning a key: play, press Ctrl+L in the editor, type the letter. The editor has the focus
// meanwhile, so the notes played type nothing anywhere.
TEST_F(MainWindowTest, LearningInsertsTheKeyTextOfTheLastMessageAtTheCursor) {
  Start({"keys"});
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ui->txtMap->setFocus();
  ui->txtMap->clear();
  QAction* learn = ui->txtMapMenu->LearnAction();
  EXPECT_FALSE(learn->isEnabled());
  EXPECT_EQ(learn->text(), "插入最近的 MIDI 键");
  QTest::keyClick(ui->txtMap, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(ui->txtMap->toPlainText(), "");  // nothing received: nothing inserted

  ASSERT_TRUE(midi->Deliver({0x90, 0x43, 100}));
  ASSERT_TRUE(midi->Deliver({0x80, 0x43, 0}));  // its note-off has the same key
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Status().lastMessage.startsWith("80 43"); }, kWaitMs));
  EXPECT_TRUE(learn->isEnabled());
  EXPECT_EQ(learn->text(), "插入最近的 MIDI 键（G4）");
  QTest::keyClick(ui->txtMap, Qt::Key_L, Qt::ControlModifier);
  QTest::keyClicks(ui->txtMap, "=g");
  QTest::keyClick(ui->txtMap, Qt::Key_Return);

  ASSERT_TRUE(midi->Deliver({0xB0, 0x40, 127}));  // the sustain pedal
  ASSERT_TRUE(QTest::qWaitFor([&] { return learn->text() == "插入最近的 MIDI 键（cc40）"; }, kWaitMs))
      << learn->text().toStdString();
  QTest::keyClick(ui->txtMap, Qt::Key_L, Qt::ControlModifier);
  QTest::keyClicks(ui->txtMap, "={Space}");
  QTest::keyClick(ui->txtMap, Qt::Key_Return);

  ASSERT_TRUE(midi->Deliver({0xC0, 0x05}));  // a program change
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->txtMapMenu->LearnedKey() == "pc05"; }, kWaitMs));
  learn->trigger();  // as from the menu
  EXPECT_EQ(ui->txtMap->toPlainText(), "G4=g\ncc40={Space}\npc05");
  EXPECT_EQ(output.Typed(), "");
}

}  // namespace
}  // namespace vemo
