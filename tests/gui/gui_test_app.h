// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One QApplication for all widget tests of a process, created on first use (not at load time,
// so that listing the tests needs no display). It lives until the process ends.

#include <QApplication>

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

}  // namespace vemo::test
