// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One QApplication for all widget tests of a process, created on first use (not at load time,
// so that listing the tests needs no display). It lives until the process ends.

#include <QApplication>
#include <QTest>
#include <QWindow>

namespace vemo::test {

inline QApplication& EnsureApplication() {
  static int argc = 1;
  static char name[] = "vemo_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
  }();
  return *application;
}

// The focus goes to another program, as while the user plays in a game beside vemo. Offscreen,
// showing a window activates it, and the focus leaves with the window that holds it.
inline bool FocusAnotherProgram() {
  QWindow other;
  other.show();
  return QTest::qWaitForWindowActive(&other);
}

}  // namespace vemo::test
