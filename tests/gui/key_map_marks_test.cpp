// SPDX-License-Identifier: GPL-3.0-or-later
// The key map editor's marks: which lines are marked, how, and the tool tip that says why;
// marks that an edit changes far from itself; the text it follows edit by edit; and a paste of
// 100,000 lines.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "gui_test_app.h"
#include "app/key_map_highlighter.h"

namespace vemo {
namespace {

using Problem = KeyMapLineDiagnostic::Problem;

enum class Mark { None, Wavy, Grey };

const char* MarkName(Mark mark) {
  switch (mark) {
    case Mark::None:
      return "none";
    case Mark::Wavy:
      return "wavy underline";
    case Mark::Grey:
      return "grey";
  }
  return "?";
}

class KeyMapMarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void SetUp() override {
    editor = std::make_unique<QPlainTextEdit>();
    editor->resize(400, 300);
    marks = new KeyMapHighlighter(*editor);  // owned by the editor
  }

  void SetText(const QString& text) {
    editor->setPlainText(text);
    Settle();
  }
  // Lets the marks that wait for the event loop be made.
  static void Settle() { QCoreApplication::processEvents(); }

  QTextBlock Block(int number) const { return editor->document()->findBlockByNumber(number); }

  // How the block's text (all of it) is marked.
  Mark MarkOf(int blockNumber) const {
    const QTextBlock block = Block(blockNumber);
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    if (ranges.isEmpty()) return Mark::None;
    const QTextLayout::FormatRange& range = ranges.first();
    EXPECT_EQ(ranges.size(), 1);
    EXPECT_EQ(range.start, 0);
    EXPECT_EQ(range.length, block.length() - 1) << "only part of the line is marked";
    if (range.format.underlineStyle() == QTextCharFormat::WaveUnderline) return Mark::Wavy;
    if (range.format.foreground().color() == QColor(Qt::gray)) return Mark::Grey;
    return Mark::None;
  }

  std::unique_ptr<QPlainTextEdit> editor;
  KeyMapHighlighter* marks = nullptr;
};

TEST_F(KeyMapMarks, EachKindOfUselessLineGetsItsMarkAndATipThatSaysWhy) {
  struct Case {
    const char* line;
    Mark mark;
    const char* tip;
  };
  // Each line follows "4A=k" on line 1.
  const Case cases[] = {
      {"43=a", Mark::None, ""},
      {"  44=s  ", Mark::None, ""},
      {"   ", Mark::None, ""},
      {"43", Mark::Wavy, "此行不添加映射：应写成“键=值”，键和值都不能为空"},
      {"=a", Mark::Wavy, "此行不添加映射：应写成“键=值”，键和值都不能为空"},
      {"43=", Mark::Wavy, "此行不添加映射：应写成“键=值”，键和值都不能为空"},
      {"5=a", Mark::Wavy, "键“5”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40"},
      {"043=a", Mark::Wavy, "键“043”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40"},
      {"0x43=a", Mark::Wavy, "键“0x43”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40"},
      {"43 =a", Mark::Wavy, "键“43 ”末尾有空格：请删去“=”前的空格"},
      {"43= a", Mark::Wavy, "值“ a”开头有空格：请删去“=”后的空格"},
      {"43==a", Mark::Wavy, "值“=a”不会发送按键：请写数字、字母或 {键名}，可加 + ^ ! #，如 a、{Space}、+1"},
      {"43=!", Mark::Wavy, "值“!”不会发送按键：请写数字、字母或 {键名}，可加 + ^ ! #，如 a、{Space}、+1"},
      {"4a=l", Mark::Grey, "此行不起作用：第 1 行“4A=k”已为键 4a 定义映射"},
      {"4A=!", Mark::Grey, "此行不起作用：第 1 行“4A=k”已为键 4A 定义映射"},
      // Note names.
      {"C4=a", Mark::None, ""},
      {"H4=a", Mark::Wavy, "键“H4”不是音名：音名的字母是 A 到 G，如 C4、C#4、Db4"},
      {"C10=a", Mark::Wavy, "键“C10”不是音名：八度应为 -1 到 9，中央 C 是 C4"},
      {"B#9=a", Mark::Wavy, "键“B#9”超出音符范围：音名从 C-1（0）到 G9（127）"},
      // Settings.
      {"@fold=on", Mark::None, ""},
      {"@folds=on", Mark::Wavy,
       "没有“@folds”这个设置：可用的设置有 @transpose、@fold、@sharps、@hold、@gap、@lead、@stagger、@frame 或 @pedal"},
      {"@Hold=2000", Mark::Wavy, "@Hold 的值应为 0 到 1000 的整数（毫秒，0 为关闭），如 @Hold=30"},
      {"@transpose", Mark::Wavy, "@transpose 的值应为 -48 到 48 的整数（半音），如 @transpose=-12"},
      {"@sharps=yes", Mark::Wavy, "@sharps 的值应为 drop、nearest、up 或 down，如 @sharps=down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetText(QStringLiteral("4A=k\n") + QString::fromUtf8(c.line));
    EXPECT_EQ(MarkOf(0), Mark::None);
    EXPECT_STREQ(MarkName(MarkOf(1)), MarkName(c.mark));
    EXPECT_EQ(marks->ToolTipAt(1, 0), QString::fromUtf8(c.tip));
    EXPECT_EQ(marks->ToolTipAt(0, 0), QString());
  }
}

TEST_F(KeyMapMarks, ARepeatedSettingIsGreyAndNamesTheLineThatWins) {
  SetText(QStringLiteral("@fold=on\n43=a\n@FOLD=off"));
  EXPECT_EQ(MarkOf(0), Mark::None);
  EXPECT_STREQ(MarkName(MarkOf(2)), MarkName(Mark::Grey));
  EXPECT_EQ(marks->ToolTipAt(2, 0), QStringLiteral("此行不起作用：第 1 行已设置 @FOLD"));
}

TEST_F(KeyMapMarks, TheTipShowsWhereTheMousePointsAndOnlyOverAMarkedLine) {
  SetText(QStringLiteral("43=a\n5=a"));
  editor->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
  auto hover = [&](int block) {
    QTextCursor cursor(Block(block));
    const QPoint place = editor->cursorRect(cursor).center() + QPoint(2, 0);
    QHelpEvent event(QEvent::ToolTip, place, editor->viewport()->mapToGlobal(place));
    QCoreApplication::sendEvent(editor->viewport(), &event);
  };
  hover(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "键“5”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40");
  hover(0);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));  // it fades out
}

TEST_F(KeyMapMarks, AnEditMarksAndUnmarksLinesFarFromItWithOneDiagnosisPerChange) {
  SetText(QStringLiteral("43=a\n44=s\n45=d\n4a=l"));
  EXPECT_EQ(MarkOf(3), Mark::None);
  const std::uint64_t runs = marks->DiagnosisCount();

  // A new first line takes key 4A: the last line is now hidden behind it.
  QTextCursor cursor(editor->document());
  cursor.insertText(QStringLiteral("4A=k\n"));
  EXPECT_EQ(marks->DiagnosisCount(), runs + 1);
  Settle();
  EXPECT_EQ(MarkOf(4), Mark::Grey);
  EXPECT_EQ(marks->ToolTipAt(4, 0), "此行不起作用：第 1 行“4A=k”已为键 4a 定义映射");
  EXPECT_EQ(marks->Diagnostics(), (std::vector<KeyMapLineDiagnostic>{{4, Problem::Hidden, 0}}));

  // Another line above it: the tip follows the winner to its new line number.
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(QStringLiteral("40=q\n"));
  Settle();
  EXPECT_EQ(MarkOf(5), Mark::Grey);
  EXPECT_EQ(marks->ToolTipAt(5, 0), "此行不起作用：第 2 行“4A=k”已为键 4a 定义映射");

  // The winner removed: the hidden line works again.
  cursor = QTextCursor(Block(1));
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  Settle();
  EXPECT_EQ(editor->document()->blockCount(), 5);
  EXPECT_EQ(MarkOf(4), Mark::None);
  EXPECT_EQ(marks->ToolTipAt(4, 0), QString());
  EXPECT_TRUE(marks->Diagnostics().empty());
  EXPECT_EQ(marks->DiagnosisCount(), runs + 3);
}

TEST_F(KeyMapMarks, ALineBreakInsideAParagraphStartsALineOfItsOwn) {
  // Shift+Enter: one block, two lines, as the key map reads them.
  SetText(QStringLiteral("4A=k") + QChar::LineSeparator + QStringLiteral("5=a\n4a=l"));
  ASSERT_EQ(editor->document()->blockCount(), 2);
  const QList<QTextLayout::FormatRange> ranges = Block(0).layout()->formats();
  ASSERT_EQ(ranges.size(), 1);
  EXPECT_EQ(ranges[0].start, 5);  // only "5=a"
  EXPECT_EQ(ranges[0].length, 3);
  EXPECT_EQ(marks->ToolTipAt(0, 0), QString());
  EXPECT_EQ(marks->ToolTipAt(0, 6), "键“5”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40");
  EXPECT_EQ(MarkOf(1), Mark::Grey);
  EXPECT_EQ(marks->ToolTipAt(1, 0), "此行不起作用：第 1 行“4A=k”已为键 4a 定义映射");
  EXPECT_EQ(marks->Diagnostics(),
            (std::vector<KeyMapLineDiagnostic>{{1, Problem::Unreachable, -1}, {2, Problem::Hidden, 0}}));
}

// The text the map is read from follows each change of the document instead of being copied
// out whole: after any kind of edit it is what a fresh copy would be.
TEST_F(KeyMapMarks, TheTextFollowsEveryKindOfEditAsAFreshCopyWouldRead) {
  const QString nbsp(QChar(0x00A0));
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
  SetText(QStringLiteral("43=a\n44=s\n45=d\n46=f"));
  QTextCursor cursor(editor->document());
  auto at = [&](int position, int anchor = -1) {
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) cursor.setPosition(position, QTextCursor::KeepAnchor);
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"a character typed", [&] { at(2); cursor.insertText(QStringLiteral("x")); }},
      {"Backspace across a block end", [&] { at(6); cursor.deletePreviousChar(); }},
      {"Delete across a block end", [&] { at(4); cursor.deleteChar(); }},
      {"Enter", [&] { at(3); cursor.insertBlock(); }},
      {"Shift+Enter", [&] { at(1); cursor.insertText(QString(QChar::LineSeparator)); }},
      {"a no-break space", [&] { at(0); cursor.insertText(nbsp + QStringLiteral("47=g\n")); }},
      {"a pair of surrogates", [&] { at(3); cursor.insertText(smile); }},
      {"lines pasted in the middle", [&] { at(5); cursor.insertText(QStringLiteral("1=a\n2=b\n3=c\n")); }},
      {"a selection over three blocks replaced", [&] { at(12, 2); cursor.insertText(QStringLiteral("q")); }},
      {"a selection removed", [&] { at(8, 4); cursor.removeSelectedText(); }},
      {"text at the very end", [&] { cursor.movePosition(QTextCursor::End); cursor.insertText(QStringLiteral("\n7f=q")); }},
      {"undo", [&] { editor->document()->undo(); }},
      {"undo again", [&] { editor->document()->undo(); }},
      {"redo", [&] { editor->document()->redo(); }},
      {"an edit block of two changes", [&] {
         cursor.beginEditBlock();
         at(1);
         cursor.insertText(QStringLiteral("y"));
         cursor.movePosition(QTextCursor::End);
         cursor.insertText(QStringLiteral("z"));
         cursor.endEditBlock();
       }},
      {"everything selected and typed over", [&] { editor->selectAll(); editor->textCursor().insertText(QStringLiteral("5")); }},
      {"the whole text set", [&] { editor->setPlainText(QStringLiteral("43=a\n") + nbsp + QStringLiteral("44=s")); }},
      {"everything removed", [&] { editor->clear(); }},
      {"typed into the empty editor", [&] { at(0); cursor.insertText(QStringLiteral("4")); }},
  };
  std::u16string fresh;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit();
    KeyMapText(*editor->document(), fresh);
    ASSERT_EQ(QString::fromStdU16String(marks->Text()), QString::fromStdU16String(fresh));
  }
}

TEST_F(KeyMapMarks, APasteOf100000LinesIsDiagnosedOnceAndMarkedByBlockNumber) {
  SetText(QStringLiteral("43=a"));
  QString big;
  constexpr int kLines = 100000;
  for (int i = 0; i < kLines; ++i) {
    // Every key of 00-FF once, then hidden repeats; a bad line now and then.
    if (i % 1000 == 999) {
      big += QStringLiteral("0x%1=a\n").arg(i);
    } else {
      big += QStringLiteral("%1=%2\n").arg(i % 256, 2, 16, QChar(u'0')).arg(QChar(u'a' + i % 26));
    }
  }
  const std::uint64_t runs = marks->DiagnosisCount();
  QTextCursor cursor(editor->document());
  cursor.movePosition(QTextCursor::End);
  QElapsedTimer timer;
  timer.start();
  cursor.insertText(QStringLiteral("\n") + big);
  const qint64 pasteMs = timer.elapsed();
  Settle();
  EXPECT_EQ(marks->DiagnosisCount(), runs + 1);

  // Block 1 + i holds pasted line i; "43=a" on block 0 wins key 43.
  EXPECT_EQ(MarkOf(1), Mark::None);                     // "00=a"
  EXPECT_EQ(MarkOf(1 + 0x43), Mark::Grey);              // "43=p", hidden behind block 0
  EXPECT_EQ(MarkOf(1 + 256), Mark::Grey);               // "00=..." again
  EXPECT_EQ(MarkOf(1 + 999), Mark::Wavy);               // "0x999=a"
  EXPECT_EQ(MarkOf(1 + kLines - 1), Mark::Wavy);        // "0x99999=a"
  EXPECT_EQ(marks->ToolTipAt(1 + 256, 0), "此行不起作用：第 2 行“00=a”已为键 00 定义映射");

  // One keystroke in the big text.
  cursor.setPosition(0);
  timer.restart();
  cursor.insertText(QStringLiteral("x"));
  const qint64 keystrokeMs = timer.elapsed();
  Settle();
  EXPECT_EQ(MarkOf(0), Mark::Wavy);          // "x43=a"
  EXPECT_EQ(MarkOf(1 + 0x43), Mark::None);   // "43=p" wins now
  std::printf("key map marks: paste of %d lines %lld ms, one keystroke in it %lld ms\n", kLines,
              static_cast<long long>(pasteMs), static_cast<long long>(keystrokeMs));
}

}  // namespace
}  // namespace vemo
