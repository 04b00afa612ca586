// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program on a desktop whose tray is a StatusNotifierItem host (as KDE Plasma's,
// or GNOME's with the AppIndicator extension): its icon goes to the host over a session D-Bus
// of the test's own, and the host's activation, which is what a click on the icon sends,
// brings the window back. Run under scripts/with-test-servers (X server and JACK).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "clean_exit.h"
#include "e2e_helpers.h"
#include "status_notifier_tray.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

TEST(StatusNotifierEndToEnd, AnActivationShowsTheHiddenWindowAndBringsTheCoveredOneForward) {
  XDesktop desktop;  // throws without an X server: the test fails
  StatusNotifierTray tray;
  VemoProcess vemo(VEMO_EXECUTABLE);
  vemo.Start({"DBUS_SESSION_BUS_ADDRESS=" + tray.Address()});
  const unsigned long window = desktop.WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window, 0u) << "vemo's window did not appear\n" << vemo.Log() << desktop.Tree();
  ASSERT_TRUE(tray.WaitForItem(10s)) << "vemo's icon did not register with the host\n" << tray.Log() << vemo.Log();
  // The icon went to the StatusNotifierItem host, not into the XEmbed tray beside it.
  EXPECT_EQ(desktop.WaitForTrayIcon("vemo", 500ms), 0u) << desktop.Tree();

  // Hidden by a close, another window focused: the activation shows it with the focus.
  desktop.RequestClose(window);
  ASSERT_TRUE(desktop.WaitForMapped(window, false, 5s)) << "the window was not hidden\n" << vemo.Log();
  const ScreenRect place = desktop.RootGeometry(window);
  X11KeyRecorder cover(nullptr, place.x + 40, place.y + 40);  // on top of vemo's window
  ASSERT_TRUE(cover.Focus(5s));
  ASSERT_TRUE(tray.Activate(5s)) << tray.Log() << vemo.Log();
  EXPECT_TRUE(desktop.WaitForMapped(window, true, 5s)) << "the window was not shown again\n" << vemo.Log();
  EXPECT_TRUE(desktop.WaitForFocus(window, 5s)) << "the shown window did not get the focus\n" << vemo.Log();

  // Shown, but covered by the focused window: the activation brings it forward.
  ASSERT_TRUE(cover.Focus(5s));
  ASSERT_TRUE(tray.Activate(5s)) << tray.Log() << vemo.Log();
  EXPECT_TRUE(desktop.WaitForFocus(window, 5s)) << "the covered window did not come forward\n" << vemo.Log();

  EXPECT_TRUE(StopsCleanly(vemo));
}

// swaybar draws no DBusMenu: it asks the item for its menu (ContextMenu), and a middle click
// sends SecondaryActivate. vemo shows its own menu then, so "暂停" and "退出" are reached.
// In Chinese, whatever the test's own locale, as the tool tip is read.
TEST(StatusNotifierEndToEnd, AHostThatDrawsNoMenuAsksForItAndReachesPauseAndExit) {
  XDesktop desktop;
  StatusNotifierTray tray;
  VemoProcess vemo(VEMO_EXECUTABLE);
  vemo.Start({"DBUS_SESSION_BUS_ADDRESS=" + tray.Address(), "LANGUAGE", "LC_ALL=zh_CN.UTF-8"});
  const unsigned long window = desktop.WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window, 0u) << "vemo's window did not appear\n" << vemo.Log() << desktop.Tree();
  ASSERT_TRUE(tray.WaitForItem(10s)) << tray.Log() << vemo.Log();
  desktop.RequestClose(window);
  ASSERT_TRUE(desktop.WaitForMapped(window, false, 5s)) << vemo.Log();

  // The secondary activation shows the menu; Escape closes it and nothing else happens.
  ASSERT_TRUE(tray.SecondaryActivate(5s)) << tray.Log() << vemo.Log();
  unsigned long menu = desktop.WaitForPopup("vemo", 5s);
  ASSERT_NE(menu, 0u) << "no menu after SecondaryActivate\n" << desktop.Tree() << vemo.Log();
  desktop.PressKey("Escape");
  EXPECT_TRUE(desktop.WaitForMapped(menu, false, 5s)) << desktop.Tree();

  // "暂停", the menu's second item: the tool tip says that vemo is paused.
  ASSERT_TRUE(tray.AskForMenu(5s)) << tray.Log() << vemo.Log();
  menu = desktop.WaitForPopup("vemo", 5s);
  ASSERT_NE(menu, 0u) << "no menu after ContextMenu\n" << desktop.Tree() << vemo.Log();
  desktop.PressKey("Down");
  desktop.PressKey("Down");
  desktop.PressKey("Return");
  EXPECT_TRUE(tray.WaitForToolTip("已暂停", 5s)) << tray.Log() << vemo.Log();
  EXPECT_FALSE(desktop.IsMapped(window));  // the menu alone, the window stays hidden

  // "退出", the last item: vemo ends the clean way.
  ASSERT_TRUE(tray.AskForMenu(5s)) << tray.Log() << vemo.Log();
  ASSERT_NE(desktop.WaitForPopup("vemo", 5s), 0u) << desktop.Tree() << vemo.Log();
  desktop.PressKey("Up");
  desktop.PressKey("Return");
  const std::optional<int> status = vemo.WaitForExit(10s);
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << vemo.Log();
}

}  // namespace
}  // namespace vemo::test
