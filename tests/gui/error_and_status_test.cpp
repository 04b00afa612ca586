// SPDX-License-Identifier: GPL-3.0-or-later
// The error box text with its full-stop rule, the box itself, and the status line texts.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "app/error_message.h"
#include "app/exit_without_tray.h"
#include "gui_test_app.h"
#include "app/status_line.h"

namespace vemo {
namespace {

TEST(ErrorBoxText, AppendsAFullStopWhenTheLastCharacterIsAboveTheFullStop) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"Invalid device ID", "Invalid device ID."},
      {"already ends.", "already ends."},      // "." itself is not above "."
      {"wow!", "wow!"},                        // 0x21
      {"(see above)", "(see above)"},          // 0x29
      {"a-", "a-"},                            // 0x2D
      {"ends in a space ", "ends in a space "},  // 0x20
      {"path/", "path/."},                     // 0x2F, the first code above "."
      {"error 7", "error 7."},
      {"端口被占用", "端口被占用."},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
  }
}

TEST(ErrorBox, HasTheApplicationTitleAnErrorIconAndTheMessage) {
  test::EnsureApplication();
  EXPECT_EQ(ApplicationTitle(), "vemo_gui_tests");  // from the executable's name
  const auto box = MakeErrorBox("Invalid device ID");
  EXPECT_EQ(box->windowTitle(), ApplicationTitle());
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->text(), "Invalid device ID.");
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

// Without a tray the close asks: "退出" ends vemo (also the default), "最小化" (also Esc)
// keeps it; the box says how GNOME gets a tray.
TEST(ExitWithoutTrayBox, OffersToEndOrToMinimiseAndNamesGnomesTrayPackage) {
  test::EnsureApplication();
  const auto box = MakeExitWithoutTrayBox();
  EXPECT_EQ(box->windowTitle(), ApplicationTitle());
  auto* exit = box->findChild<QPushButton*>(QStringLiteral("exitButton"));
  auto* minimise = box->findChild<QPushButton*>(QStringLiteral("minimiseButton"));
  ASSERT_NE(exit, nullptr);
  ASSERT_NE(minimise, nullptr);
  EXPECT_EQ(exit->text(), QStringLiteral("退出"));
  EXPECT_EQ(minimise->text(), QStringLiteral("最小化"));
  EXPECT_EQ(box->buttonRole(exit), QMessageBox::AcceptRole);
  EXPECT_EQ(box->defaultButton(), exit);
  EXPECT_EQ(box->escapeButton(), minimise);
  EXPECT_TRUE(box->text().contains(QStringLiteral("退出 vemo"))) << box->text().toStdString();
  EXPECT_TRUE(box->informativeText().contains(QStringLiteral("gnome-shell-extension-appindicator")))
      << box->informativeText().toStdString();
}

TEST(StatusLine, SaysWhatIsOpenWhatTypesAndWhatWasLost) {
  using Port = StatusFacts::Port;
  auto facts = [](Port port, QString name, QString error, QStringList services, QString outputError,
                  std::uint64_t dropped) {
    StatusFacts f;
    f.port = port;
    f.portName = std::move(name);
    f.portError = std::move(error);
    f.unavailableServices = std::move(services);
    f.outputName = "XTest";
    f.outputError = std::move(outputError);
    f.dropped = dropped;
    return f;
  };
  struct Case {
    StatusFacts facts;
    const char* text;
  };
  const Case cases[] = {
      {facts(Port::Open, "drv:out", "", {}, "", 0), "端口：drv:out · 按键：XTest"},
      {facts(Port::Open, "drv:out", "", {}, "", 3), "端口：drv:out · 按键：XTest · 已丢弃 3 条消息"},
      {facts(Port::OpenFailed, "drv:out", "busy", {}, "", 0), "无法打开 drv:out：busy · 按键：XTest"},
      {facts(Port::Lost, "drv:out", "", {}, "", 0), "drv:out 已断开：它回来后会自动打开，也可在列表中选择其他端口 · 按键：XTest"},
      {facts(Port::NoPorts, "", "", {}, "", 0), "没有 MIDI 输入端口：请连接设备或启动 MIDI 程序 · 按键：XTest"},
      {facts(Port::NoPorts, "", "", {"JACK: server not running", "ALSA: no sequencer"}, "", 0),
       "没有 MIDI 输入端口（JACK: server not running；ALSA: no sequencer） · 按键：XTest"},
      {facts(Port::None, "", "", {}, "no display", 0), "未打开端口：请在列表中选择端口 · 无法发送按键：no display"},
      {[&] {
         StatusFacts f = facts(Port::Open, "drv:out", "", {}, "", 2);
         f.settingsProblem = QStringLiteral("无法保存设置");
         f.lastMessage = QStringLiteral("90 43 64");
         return f;
       }(),
       "端口：drv:out · 按键：XTest · 无法保存设置 · 90 43 64 · 已丢弃 2 条消息"},
      {[&] {
         StatusFacts f = facts(Port::Open, "drv:out", "", {}, "", 0);
         f.settingsProblem = QStringLiteral("无法保存设置");
         f.instanceProblem = QStringLiteral("无法阻止第二个 vemo 同时运行");
         f.lastMessage = QStringLiteral("90 43 64");
         return f;
       }(),
       "端口：drv:out · 按键：XTest · 无法保存设置 · 无法阻止第二个 vemo 同时运行 · 90 43 64"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusLineText(c.facts), QString::fromUtf8(c.text)) << c.text;
}

// A shift of the notes, from the map's actions or its "@transpose=", shows after the output.
TEST(StatusLine, ShowsTheNoteShiftUnlessThereIsNone) {
  StatusFacts f;
  f.port = StatusFacts::Port::Open;
  f.portName = "keys";
  f.outputName = "XTest";
  f.lastMessage = QStringLiteral("90 43 64");
  EXPECT_EQ(StatusLineText(f), QStringLiteral("端口：keys · 按键：XTest · 90 43 64"));
  f.noteShift = 12;
  EXPECT_EQ(StatusLineText(f), QStringLiteral("端口：keys · 按键：XTest · 移调 +12 · 90 43 64"));
  f.noteShift = -1;
  EXPECT_EQ(StatusLineText(f), QStringLiteral("端口：keys · 按键：XTest · 移调 -1 · 90 43 64"));
}

// A working output that cannot reach every window says so in place of its bare name.
TEST(StatusLine, NamesWhatTheKeysCannotReachInsteadOfTheOutput) {
  StatusFacts f;
  f.port = StatusFacts::Port::Open;
  f.portName = "VirMIDI 0-0";
  f.outputName = "XTest";
  f.outputLimitation = QStringLiteral("按键只能送到 X11（XWayland）窗口");
  EXPECT_EQ(StatusLineText(f), QStringLiteral("端口：VirMIDI 0-0 · 按键只能送到 X11（XWayland）窗口"));
  f.outputError = QStringLiteral("无法连接 X 显示");  // an output that fails says that first
  EXPECT_EQ(StatusLineText(f), QStringLiteral("端口：VirMIDI 0-0 · 无法发送按键：无法连接 X 显示"));
}

TEST(StatusLine, SaysWhenTheWindowInFrontHasMoreRightsAndWhatToDo) {
  StatusFacts f;
  f.port = StatusFacts::Port::Open;
  f.portName = "USB MIDI";
  f.outputName = "SendInput";
  f.frontRefusesKeys = true;
  f.frontTitle = "Game";
  EXPECT_EQ(StatusLineText(f),
            QString::fromUtf8("端口：USB MIDI · “Game”的权限比 vemo 高，收不到按键：请以管理员身份运行 vemo"));
  f.frontTitle.clear();
  EXPECT_EQ(StatusLineParts(f).at(1), QString::fromUtf8("前台窗口的权限比 vemo 高，收不到按键：请以管理员身份运行 vemo"));
  // A key output that cannot send at all is the more basic trouble.
  f.outputError = "no display";
  EXPECT_EQ(StatusLineParts(f).at(1), QString::fromUtf8("无法发送按键：no display"));
}

}  // namespace
}  // namespace vemo
