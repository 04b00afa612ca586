// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_map_editor.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/memory/return_freed_memory.h"

namespace vemo {

namespace {

// The line breaks the editor makes of a text: LF, CR LF, a lone CR, and the paragraph and
// line separators (Shift+Enter inside a paragraph makes a line of the map too).
qsizetype LineBreaksIn(QStringView text) {
  qsizetype breaks = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    switch (text[i].unicode()) {
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        ++breaks;
        break;
      case u'\n':
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
        ++breaks;
        break;
      default:
        break;
    }
  }
  return breaks;
}

}  // namespace

bool KeyMapTextFits(QStringView text, const KeyMapEditorLimits& limits) {
  return text.size() <= limits.characters && 1 + LineBreaksIn(text) <= limits.lines;
}

QString KeyMapTooLargeText(const KeyMapEditorLimits& limits) {
  return QCoreApplication::translate("vemo", "文本太大，未粘贴：键位表最多 %1 行、%2 个字符。请只粘贴需要的行")
      .arg(limits.lines)
      .arg(limits.characters);
}

KeyMapEditor::KeyMapEditor(QWidget* parent, KeyMapEditorLimits limits)
    : QPlainTextEdit(parent), limits_(limits) {}

bool KeyMapEditor::Fits(const QString& inserted) const {
  const QString replaced = textCursor().selectedText();  // blocks separated by U+2029
  const QTextDocument& text = *document();
  const qsizetype characters = text.characterCount() - 1 - replaced.size() + inserted.size();
  const qsizetype lines = 1 + LineBreaksIn(text.toRawText()) - LineBreaksIn(replaced) + LineBreaksIn(inserted);
  return lines <= limits_.lines && characters <= limits_.characters;
}

void KeyMapEditor::insertFromMimeData(const QMimeData* source) {
  // Pastes, drops and the X11 middle-click paste all come here, before anything is changed;
  // a plain text editor inserts only the text of the data.
  if (source != nullptr && source->hasText() && !Fits(source->text())) {
    emit InsertRefused(KeyMapTooLargeText(limits_));
    // The refused text is freed by now, but the C library may keep its memory.
    ReturnFreedMemory();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace vemo
