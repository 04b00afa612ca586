// SPDX-License-Identifier: GPL-3.0-or-later
// The key map editor refuses a paste that would make its text larger than its limits, counted
// as the map counts lines (CR LF, a lone CR, Shift+Enter's line separator), and leaves the
// text as it was; a paste that replaces a selection gets the room of what it replaces.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>

#include "gui_test_app.h"
#include "app/key_map_editor.h"

namespace vemo {
namespace {

TEST(KeyMapEditor, RefusesAPasteBeyondItsLimitsAndKeepsTheText) {
  test::EnsureApplication();
  const KeyMapEditorLimits limits{5, 30};
  const QString start = QStringLiteral("43=a\n44=s\n45=d");  // 3 lines, 14 characters

  struct Case {
    const char* what;
    bool selectAll;
    QString pasted;
    bool accepted;
  };
  const QChar lineSeparator(QChar::LineSeparator);
  const Case cases[] = {
      {"two more lines make five", false, QStringLiteral("\n46=f\n47=g"), true},
      {"three more make six", false, QStringLiteral("\n46=f\n47=g\n48=h"), false},
      {"CR LF is one line break", false, QStringLiteral("\r\n46=f\r\n47=g"), true},
      {"a lone CR and a line separator are line breaks", false, QStringLiteral("\r46") + lineSeparator + "=f\r", false},
      {"a paste over everything has the room of all it replaces", true, QStringLiteral("1=a\n2=b\n3=c\n4=d\n5=e"), true},
      {"over everything, still one line too many", true, QStringLiteral("1=a\n2=b\n3=c\n4=d\n5=e\n"), false},
      {"up to the last character", false, QString(16, u'x'), true},
      {"one character too many", false, QString(17, u'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyMapEditor editor(nullptr, limits);
    editor.setPlainText(start);
    QSignalSpy refused(&editor, &KeyMapEditor::InsertRefused);
    if (c.selectAll) {
      editor.selectAll();
    } else {
      editor.moveCursor(QTextCursor::End);
    }
    QGuiApplication::clipboard()->setText(c.pasted);
    editor.paste();

    if (c.accepted) {
      EXPECT_EQ(refused.count(), 0);
      QString expected = c.selectAll ? c.pasted : start + c.pasted;
      expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
      EXPECT_EQ(editor.toPlainText(), expected);
      EXPECT_LE(editor.document()->blockCount(), limits.lines);
    } else {
      ASSERT_EQ(refused.count(), 1);
      EXPECT_EQ(refused.first().first().toString(), KeyMapTooLargeText(limits));
      EXPECT_EQ(editor.toPlainText(), start);
      EXPECT_FALSE(editor.document()->isUndoAvailable()) << "the refused paste left an undo step";
    }
  }
}

}  // namespace
}  // namespace vemo
