// SPDX-License-Identifier: GPL-3.0-or-later
// How the status line gives way in a narrow window, measured in a font where every character
// is 10 pixels wide.

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <string>

#include "app/status_line.h"

namespace vemo {
namespace {

constexpr int kCharWidth = 10;

const StatusLineMetrics kFixedWidth{
    .advance = [](const QString& text) { return static_cast<int>(text.size()) * kCharWidth; },
    .elideRight =
        [](const QString& text, int width) {
          if (text.size() * kCharWidth <= width) return text;
          return text.left(std::max(0, width / kCharWidth - 1)) + u'…';
        },
};

TEST(StatusLineFit, ThePortPartGivesWayFirstThenTheWholeLine) {
  struct Case {
    QStringList parts;
    int width;
    const char* shown;
  };
  const QStringList two{"端口：keys", "按键：XTest"};  // 18 characters joined, 11 after the port
  const Case cases[] = {
      {two, 1000, "端口：keys · 按键：XTest"},
      {two, 180, "端口：keys · 按键：XTest"},   // exactly fits
      {two, 179, "端口：ke… · 按键：XTest"},     // 69 pixels left for the port
      {two, 141, "端口… · 按键：XTest"},         // just more than "端口…" left
      {two, 140, "端口：keys · 按键：…"},        // no more: the whole line is cut
      {two, 40, "端口：…"},
      {{"端口：keys", "按键：XTest", "90 43 64（G4）键 43：按下 A"}, 419, "端口：ke… · 按键：XTest · 90 43 64（G4）键 43：按下 A"},
      {{"端口：a very long port name"}, 50, "端口：a very long port name"},  // one part: the label clips it
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts.join('|').toStdString() + " in " + std::to_string(c.width));
    EXPECT_EQ(FittedStatusLine(c.parts, c.width, kFixedWidth).toStdString(), c.shown);
  }
}

}  // namespace
}  // namespace vemo
