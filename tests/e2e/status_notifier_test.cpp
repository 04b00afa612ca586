// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program on a desktop whose tray is a StatusNotifierItem host (as KDE Plasma's,
// or GNOME's with the AppIndicator extension): its icon goes to the host over a session D-Bus
// of the test's own, and the host's activation, which is what a click on the icon sends,
// brings the window back. Run under scripts/with-test-servers (X server and JACK).

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace vemo::test
