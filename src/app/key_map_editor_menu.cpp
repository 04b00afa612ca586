// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_map_editor_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPoint>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "app/key_map_presets.h"

namespace vemo {

QString LearnEntryText(const QString& keyText) {
  const QString entry = QCoreApplication::translate("vemo", "插入最近的 MIDI 键");
  return keyText.isEmpty() ? entry : entry + QCoreApplication::translate("vemo", "（%1）").arg(keyText);
}

QString PresetMenuTitle() { return QCoreApplication::translate("vemo", "载入预设键位"); }

KeyMapEditorMenu::KeyMapEditorMenu(QPlainTextEdit& editor) : QObject(&editor), editor_(editor) {
  learn_ = new QAction(LearnEntryText({}), this);
  learn_->setObjectName(QStringLiteral("actLearnKey"));
  learn_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  learn_->setShortcutContext(Qt::WidgetShortcut);
  learn_->setEnabled(false);
  connect(learn_, &QAction::triggered, this, &KeyMapEditorMenu::InsertLearnedKey);
  editor_.addAction(learn_);
  keyboardView_ = new QAction(QCoreApplication::translate("vemo", "键盘视图"), this);
  keyboardView_->setObjectName(QStringLiteral("actKeyboardView"));
  connect(keyboardView_, &QAction::triggered, this, &KeyMapEditorMenu::KeyboardViewRequested);

  editor_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&editor_, &QWidget::customContextMenuRequested, this, &KeyMapEditorMenu::ShowMenu);
}

void KeyMapEditorMenu::SetLearnedKey(const QString& keyText) {
  if (keyText == learnedKey_) return;
  learnedKey_ = keyText;
  learn_->setText(LearnEntryText(keyText));
  learn_->setEnabled(!keyText.isEmpty());
}

void KeyMapEditorMenu::InsertLearnedKey() {
  if (learnedKey_.isEmpty() || editor_.isReadOnly()) return;
  editor_.insertPlainText(learnedKey_);
}

void KeyMapEditorMenu::LoadPreset(const KeyMapPreset& preset) {
  const QString text = KeyMapPresetText(preset);
  if (text.isEmpty()) return;
  // One edit block: one undo step, and the editor says once that its text changed.
  QTextCursor cursor(editor_.document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  cursor.endEditBlock();
  // The map's head names the game and the sources: show it.
  cursor.movePosition(QTextCursor::Start);
  editor_.setTextCursor(cursor);
}

std::unique_ptr<QMenu> KeyMapEditorMenu::CreateMenu() {
  std::unique_ptr<QMenu> menu(editor_.createStandardContextMenu());
  menu->setFont(editor_.font());
  menu->addSeparator();
  menu->addAction(learn_);
  QMenu* presets = menu->addMenu(PresetMenuTitle());
  presets->setObjectName(QStringLiteral("mnuPresets"));
  presets->setEnabled(!editor_.isReadOnly());
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    presets->addAction(KeyMapPresetTitle(preset), this, [this, &preset] { LoadPreset(preset); });
  }
  menu->addAction(keyboardView_);
  return menu;
}

void KeyMapEditorMenu::ShowMenu(const QPoint& viewportPos) {
  // Not exec(): a nested loop would outlive the editor if the window went away meanwhile.
  QMenu* menu = CreateMenu().release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A scroll area reports the position in its viewport's coordinates.
  menu->popup(editor_.viewport()->mapToGlobal(viewportPos));
}

}  // namespace vemo
