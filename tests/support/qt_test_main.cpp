// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest's main with a QCoreApplication: the MIDI input component needs the Qt event
// loop of the thread that runs the tests.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
