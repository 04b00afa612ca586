// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_map_highlighter.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "core/key_map.h"
#include "core/key_map_settings.h"

namespace vemo {

namespace {

using Problem = KeyMapLineDiagnostic::Problem;

constexpr char16_t kLineSeparator = 0x2028;       // QChar::LineSeparator: Shift+Enter inside a block
constexpr char16_t kParagraphSeparator = 0x2029;  // between blocks in the raw text

// Keys and values longer than this are cut in tool tips.
constexpr qsizetype kShownLength = 20;

QString Shown(const QString& text) {
  return text.size() > kShownLength ? text.left(kShownLength) + u'…' : text;
}

// A line read as the map reads it (trimmed, split at its first "=").
KeyMapLine ReadLine(const QString& line) {
  return ReadKeyMapLine({QStringView(line).utf16(), static_cast<std::size_t>(line.size())});
}

QString ToQString(std::u16string_view text) { return QStringView(text).toString(); }

// Start and length of the `index`-th line inside a block's text.
std::pair<qsizetype, qsizetype> LineInBlock(const QString& text, int index) {
  qsizetype start = 0;
  for (int i = 0; i < index; ++i) {
    const qsizetype next = text.indexOf(QChar::LineSeparator, start);
    if (next < 0) return {text.size(), 0};
    start = next + 1;
  }
  qsizetype end = text.indexOf(QChar::LineSeparator, start);
  if (end < 0) end = text.size();
  return {start, end - start};
}

bool ByLine(const KeyMapLineDiagnostic& d, int line) { return d.line < line; }

// "a、b 或 c"
QString Alternatives(const std::vector<QString>& words) {
  QString text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      text += i + 1 == words.size() ? QCoreApplication::translate("vemo", " 或 ")
                                    : QCoreApplication::translate("vemo", "、");
    }
    text += words[i];
  }
  return text;
}

QString SettingDiagnosticText(Problem problem, const QString& line, int earlierLineNumber) {
  const KeyMapSettingLine read = ReadKeyMapSettingLine({QStringView(line).utf16(), static_cast<std::size_t>(line.size())});
  const QString name = u'@' + Shown(ToQString(read.name));
  if (problem == Problem::UnknownSetting || read.info == nullptr) {
    std::vector<QString> names;
    for (const KeyMapSettingInfo& info : KeyMapSettingRegistry()) names.push_back(u'@' + ToQString(info.name));
    return QCoreApplication::translate("vemo", "没有“%1”这个设置：可用的设置有 %2").arg(name, Alternatives(names));
  }
  if (problem == Problem::RepeatedSetting) {
    return QCoreApplication::translate("vemo", "此行不起作用：第 %1 行已设置 %2")
        .arg(QString::number(earlierLineNumber), name);
  }
  const KeyMapSettingInfo& info = *read.info;
  switch (info.unit) {
    case KeyMapSettingInfo::Unit::Word: {
      std::vector<QString> words;
      for (std::u16string_view word : info.words) {
        if (!word.empty()) words.push_back(ToQString(word));
      }
      return QCoreApplication::translate("vemo", "%1 的值应为 %2，如 %1=%3")
          .arg(name, Alternatives(words), words.back());
    }
    case KeyMapSettingInfo::Unit::Semitones:
      return QCoreApplication::translate("vemo", "%1 的值应为 %2 到 %3 的整数（半音），如 %1=-12")
          .arg(name, QString::number(info.min), QString::number(info.max));
    case KeyMapSettingInfo::Unit::ControllerValue:
      return QCoreApplication::translate("vemo", "%1 的值应为 %2 到 %3 的整数（踏板值低于它时松开），如 %1=60")
          .arg(name, QString::number(info.min), QString::number(info.max));
    case KeyMapSettingInfo::Unit::Milliseconds:
      return QCoreApplication::translate("vemo", "%1 的值应为 %2 到 %3 的整数（毫秒，0 为关闭），如 %1=30")
          .arg(name, QString::number(info.min), QString::number(info.max));
  }
  return {};
}

}  // namespace

QTextCharFormat KeyMapMarkFormat(Problem problem) {
  QTextCharFormat format;
  if (problem == Problem::Hidden || problem == Problem::RepeatedSetting) {
    format.setForeground(QColor(Qt::gray));
  } else {
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(QColor(Qt::red));
  }
  return format;
}

QString KeyMapDiagnosticText(Problem problem, const QString& line, const QString& earlierLine,
                             int earlierLineNumber) {
  // Every problem but NoEntry and those of settings is found on a line with a key and a value.
  const KeyMapLine read = ReadLine(line);
  const QString key = ToQString(read.key);
  const QString value = ToQString(read.value);
  switch (problem) {
    case Problem::NoEntry:
      return QCoreApplication::translate("vemo", "此行不添加映射：应写成“键=值”，键和值都不能为空");
    case Problem::Unreachable:
      if (key.endsWith(u' ')) return QCoreApplication::translate("vemo", "键“%1”末尾有空格：请删去“=”前的空格").arg(Shown(key));
      return QCoreApplication::translate("vemo", "键“%1”不会被任何消息匹配：请写两位十六进制数字，可加 n、cc 或 pc，如 43、n43、cc40")
          .arg(Shown(key));
    case Problem::NeverTypes:
      if (value.startsWith(u' ')) return QCoreApplication::translate("vemo", "值“%1”开头有空格：请删去“=”后的空格").arg(Shown(value));
      return QCoreApplication::translate("vemo", "值“%1”不会发送按键：请写数字、字母或 {键名}，可加 + ^ ! #，如 a、{Space}、+1")
          .arg(Shown(value));
    case Problem::Hidden: {
      const KeyMapLine earlier = ReadLine(earlierLine);
      const QString winner = ToQString(earlier.key) + u'=' + ToQString(earlier.value);
      return QCoreApplication::translate("vemo", "此行不起作用：第 %1 行“%2”已为键 %3 定义映射")
          .arg(QString::number(earlierLineNumber), Shown(winner), Shown(key));
    }
    case Problem::BadChannel:
      return QCoreApplication::translate("vemo", "键“%1”的通道不对：“/”后应写 1 到 16，如 cc40/1").arg(Shown(key));
    case Problem::UnknownKeyName:
      return QCoreApplication::translate("vemo", "值“%1”中的键名不存在：请写 {Space}、{Enter}、{F5}、{Left} 等")
          .arg(Shown(value));
    case Problem::NoKeyAfterModifiers:
      return QCoreApplication::translate("vemo", "值“%1”只有修饰键：请在 + ^ ! # 后写上按键，如 +1").arg(Shown(value));
    case Problem::AltNeedsBraces:
      return QCoreApplication::translate("vemo", "值“%1”不会发送按键：Alt（!）后的字母或数字请写在花括号里，如 !{x}")
          .arg(Shown(value));
    case Problem::NotANote: {
      KeyMapKey unused;
      switch (ReadKeyMapKey(read.key, unused)) {
        case KeyMapKeyProblem::NoteLetter:
          return QCoreApplication::translate("vemo", "键“%1”不是音名：音名的字母是 A 到 G，如 C4、C#4、Db4")
              .arg(Shown(key));
        case KeyMapKeyProblem::NoteOctave:
          return QCoreApplication::translate("vemo", "键“%1”不是音名：八度应为 -1 到 9，中央 C 是 C4").arg(Shown(key));
        default:
          return QCoreApplication::translate("vemo", "键“%1”超出音符范围：音名从 C-1（0）到 G9（127）").arg(Shown(key));
      }
    }
    case Problem::UnknownSetting:
    case Problem::BadSettingValue:
    case Problem::RepeatedSetting:
      return SettingDiagnosticText(problem, line, earlierLineNumber);
  }
  return {};
}

int KeyMapText(const QTextDocument& document, std::u16string& text, std::vector<int>* blockFirstLine) {
  const QString raw = document.toRawText();
  return KeyMapTextOfRaw({reinterpret_cast<const char16_t*>(raw.utf16()), static_cast<std::size_t>(raw.size())}, text,
                         blockFirstLine);
}

int KeyMapTextOfRaw(std::u16string_view raw, std::u16string& text, std::vector<int>* blockFirstLine) {
  const char16_t* const begin = raw.data();
  const char16_t* const end = begin + raw.size();
  text.clear();
  // A line break becomes two characters; most lines are short.
  text.reserve(raw.size() + raw.size() / 4 + 2);
  if (blockFirstLine != nullptr) blockFirstLine->clear();
  int block = 0;
  int line = 0;
  // Copied a line at a time, not a character at a time: this runs on every keystroke, over
  // the whole text, on the thread that also sends the keys.
  for (const char16_t* start = begin;;) {
    const char16_t* const stop =
        std::find_if(start, end, [](char16_t c) { return c == kParagraphSeparator || c == kLineSeparator; });
    text.append(start, static_cast<std::size_t>(stop - start));
    if (stop == end) break;
    text += u"\r\n";
    if (*stop == kParagraphSeparator) {
      ++block;
      ++line;
      if (blockFirstLine != nullptr && !blockFirstLine->empty()) blockFirstLine->push_back(line);
    } else {
      if (blockFirstLine != nullptr && blockFirstLine->empty()) {
        // The first block with two lines: from here on the blocks are counted.
        for (int i = 0; i <= block; ++i) blockFirstLine->push_back(i);
      }
      ++line;
    }
    start = stop + 1;
  }
  return line + 1;
}

KeyMapHighlighter::KeyMapHighlighter(QPlainTextEdit& editor)
    : QSyntaxHighlighter(static_cast<QObject*>(&editor)),
      editor_(editor),
      typoFormat_(KeyMapMarkFormat(Problem::Unreachable)),
      hiddenFormat_(KeyMapMarkFormat(Problem::Hidden)) {
  QTextDocument* document = editor.document();
  // Connected before setDocument() connects the highlighter's own handler, so that every
  // change is diagnosed before its blocks are highlighted.
  connect(document, &QTextDocument::contentsChange, this, &KeyMapHighlighter::DocumentChanged);
  raw_ = document->toRawText().toStdU16String();
  Diagnose();
  setDocument(document);
  viewport_ = editor.viewport();
  viewport_->installEventFilter(this);
}

void KeyMapHighlighter::Diagnose() {
  lineCount_ = KeyMapTextOfRaw(raw_, text_, &blockFirstLine_);
  blockCount_ = editor_.document()->blockCount();
  diagnostics_ = DiagnoseKeyMap(text_, &map_, &mapSettings_);
  ++diagnosisCount_;
  marks_ = MarksByBlock();
}

void KeyMapHighlighter::ApplyMapTo(const std::function<void(TKeyMap& map, const KeyMapSettings& settings)>& apply) {
  if (appliedDiagnosis_ == diagnosisCount_) return;
  appliedDiagnosis_ = diagnosisCount_;
  apply(map_, mapSettings_);
}

void KeyMapHighlighter::FollowRawText(int from, int charsRemoved) {
  const QTextDocument& document = *editor_.document();
  const auto length = static_cast<std::size_t>(std::max(document.characterCount() - 1, 0));
  const std::size_t start = std::min(static_cast<std::size_t>(std::max(from, 0)), raw_.size());
  const std::size_t removed = std::min(static_cast<std::size_t>(std::max(charsRemoved, 0)), raw_.size() - start);
  const std::size_t kept = raw_.size() - removed;
  // What came in is worked out from the lengths: when the whole text changes, Qt counts the
  // document's last, implicit block end among the characters removed and added.
  const std::size_t added = length >= kept ? length - kept : 0;
  // Most of the text new (or a change that makes no sense): copying it all costs no more.
  if (length >= kept && added <= length / 2) {
    QTextCursor cursor(editor_.document());
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(start + added), QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();  // raw: U+2029 between blocks, as toRawText()
    if (static_cast<std::size_t>(inserted.size()) == added) {
      raw_.replace(start, removed, reinterpret_cast<const char16_t*>(inserted.utf16()), added);
      return;
    }
  }
  raw_ = document.toRawText().toStdU16String();
}

void KeyMapHighlighter::DocumentChanged(int from, int charsRemoved, int charsAdded) {
  FollowRawText(from, charsRemoved);
  const int oldBlockCount = blockCount_;
  const std::vector<BlockMarks> oldMarks = std::move(marks_);
  Diagnose();

  // The highlighter marks the edited blocks itself; find the other blocks whose marks changed.
  const QTextDocument* document = editor_.document();
  const QTextBlock firstBlock = document->findBlock(from);
  const QTextBlock lastBlock = document->findBlock(from + charsAdded);
  const int first = firstBlock.isValid() ? firstBlock.blockNumber() : 0;
  const int last = lastBlock.isValid() ? lastBlock.blockNumber() : blockCount_ - 1;
  const int delta = blockCount_ - oldBlockCount;
  // Where an old block is now; -1 when the edit replaced it.
  auto moved = [&](int block) {
    if (block < first) return block;
    if (block > last - delta) return block + delta;
    return -1;
  };

  std::set<int> again;
  for (const int block : markAgain_) {
    if (const int now = moved(block); now >= 0) again.insert(now);
  }
  std::vector<BlockMarks> before;
  before.reserve(oldMarks.size());
  for (const BlockMarks& m : oldMarks) {
    if (const int now = moved(m.block); now >= 0) before.push_back({now, m.signature});
  }
  std::vector<BlockMarks> after;
  after.reserve(marks_.size());
  std::copy_if(marks_.begin(), marks_.end(), std::back_inserter(after),
               [&](const BlockMarks& m) { return m.block < first || m.block > last; });
  auto byBlock = [](const BlockMarks& a, const BlockMarks& b) {
    return a.block != b.block ? a.block < b.block : a.signature < b.signature;
  };
  std::vector<BlockMarks> changed;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(changed), byBlock);
  for (const BlockMarks& m : changed) again.insert(m.block);
  markAgain_ = std::move(again);
  if (!markAgain_.empty()) MarkAgainLater();
}

void KeyMapHighlighter::MarkAgainLater() {
  if (markAgainQueued_) return;
  markAgainQueued_ = true;
  // Not from inside the document's change notification: its layout is not updated yet.
  QMetaObject::invokeMethod(
      this,
      [this] {
        markAgainQueued_ = false;
        const std::set<int> blocks = std::move(markAgain_);
        markAgain_.clear();
        const QTextDocument* document = editor_.document();
        for (const int block : blocks) {
          const QTextBlock b = document->findBlockByNumber(block);
          if (b.isValid()) rehighlightBlock(b);
        }
      },
      Qt::QueuedConnection);
}

std::vector<KeyMapHighlighter::BlockMarks> KeyMapHighlighter::MarksByBlock() const {
  std::vector<BlockMarks> marks;
  marks.reserve(diagnostics_.size());
  for (const KeyMapLineDiagnostic& d : diagnostics_) {
    const int block = BlockOfLine(d.line);
    const auto mark = static_cast<std::uint32_t>((d.line - FirstLineOfBlock(block)) * 32) +
                      static_cast<std::uint32_t>(d.problem) + 1;
    if (!marks.empty() && marks.back().block == block) {
      marks.back().signature = marks.back().signature * 31 + mark;
    } else {
      marks.push_back({block, mark});
    }
  }
  return marks;
}

int KeyMapHighlighter::BlockOfLine(int line) const {
  if (blockFirstLine_.empty()) return line;
  const auto after = std::upper_bound(blockFirstLine_.begin(), blockFirstLine_.end(), line);
  return static_cast<int>(after - blockFirstLine_.begin()) - 1;
}

int KeyMapHighlighter::FirstLineOfBlock(int block) const {
  if (blockFirstLine_.empty()) return block;
  if (block >= static_cast<int>(blockFirstLine_.size())) return lineCount_;
  return blockFirstLine_[static_cast<std::size_t>(block)];
}

QString KeyMapHighlighter::LineText(int line) const {
  const int block = BlockOfLine(line);
  const QString text = editor_.document()->findBlockByNumber(block).text();
  const auto [start, length] = LineInBlock(text, line - FirstLineOfBlock(block));
  return text.mid(start, length);
}

void KeyMapHighlighter::highlightBlock(const QString& text) {
  const int block = currentBlock().blockNumber();
  const int firstLine = FirstLineOfBlock(block);
  const int endLine = FirstLineOfBlock(block + 1);
  auto it = std::lower_bound(diagnostics_.begin(), diagnostics_.end(), firstLine, ByLine);
  for (; it != diagnostics_.end() && it->line < endLine; ++it) {
    const auto [start, length] = LineInBlock(text, it->line - firstLine);
    if (length > 0) {
      setFormat(static_cast<int>(start), static_cast<int>(length),
                it->problem == Problem::Hidden || it->problem == Problem::RepeatedSetting ? hiddenFormat_ : typoFormat_);
    }
  }
}

QString KeyMapHighlighter::ToolTipAt(int blockNumber, int positionInBlock) const {
  const QTextBlock block = editor_.document()->findBlockByNumber(blockNumber);
  if (!block.isValid()) return {};
  const QString text = block.text();
  const int line = FirstLineOfBlock(blockNumber) +
                   static_cast<int>(QStringView(text).left(positionInBlock).count(QChar::LineSeparator));
  const auto it = std::lower_bound(diagnostics_.begin(), diagnostics_.end(), line, ByLine);
  if (it == diagnostics_.end() || it->line != line) return {};
  const auto [start, length] = LineInBlock(text, line - FirstLineOfBlock(blockNumber));
  const QString lineText = text.mid(start, length);
  if (it->problem != Problem::Hidden && it->problem != Problem::RepeatedSetting) {
    return KeyMapDiagnosticText(it->problem, lineText);
  }
  return KeyMapDiagnosticText(it->problem, lineText, LineText(it->earlierLine), it->earlierLine + 1);
}

bool KeyMapHighlighter::eventFilter(QObject* watched, QEvent* event) {
  // Compared by address only: the viewport's events keep coming while the editor is being
  // destroyed, when it must not be called any more.
  if (event->type() != QEvent::ToolTip || watched != viewport_) return QSyntaxHighlighter::eventFilter(watched, event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QTextCursor cursor = editor_.cursorForPosition(help->pos());
  // Only over the line itself, not the empty space below the last one.
  const QRect row = editor_.cursorRect(cursor);
  const QString tip = help->pos().y() >= row.top() && help->pos().y() <= row.bottom()
                          ? ToolTipAt(cursor.blockNumber(), cursor.positionInBlock())
                          : QString();
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), tip, editor_.viewport());
  }
  return true;
}

}  // namespace vemo
