// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key map editor's context menu: the editor's own entries, then "插入最近的 MIDI 键"
// (also Ctrl+L while the editor has the focus), "载入预设键位 ▸" with the ready-made maps and
// "键盘视图", which asks for the keyboard view (KeyboardViewRequested).
// Main thread only.
//
// Ctrl+L because a plain text editor gives it no meaning (Ctrl+K deletes to the end of the
// line in Qt's editors on X11 and macOS), and L stands for "learn". While the editor has the
// focus vemo sends no keys, so the note played to learn types nothing anywhere.

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPoint;

namespace vemo {

struct KeyMapPreset;

class KeyMapEditorMenu : public QObject {
  Q_OBJECT

 public:
  // Serves `editor`'s context menu and adds the shortcut to it; a child of the editor.
  explicit KeyMapEditorMenu(QPlainTextEdit& editor);

  // The key text of the last message received (see LearnedKeyText); empty: nothing yet, and
  // the entry is greyed.
  void SetLearnedKey(const QString& keyText);
  const QString& LearnedKey() const { return learnedKey_; }

  // Inserts the learned key text at the cursor, replacing a selection; nothing while nothing
  // was received.
  void InsertLearnedKey();
  // Replaces the whole text by the preset's, as one step that Ctrl+Z undoes.
  void LoadPreset(const KeyMapPreset& preset);

  // The menu as the editor shows it; the caller owns it.
  std::unique_ptr<QMenu> CreateMenu();
  QAction* LearnAction() const { return learn_; }
  QAction* KeyboardViewAction() const { return keyboardView_; }

 signals:
  void KeyboardViewRequested();

 private:
  void ShowMenu(const QPoint& viewportPos);

  QPlainTextEdit& editor_;
  QAction* learn_ = nullptr;
  QAction* keyboardView_ = nullptr;
  QString learnedKey_;
};

// The learn entry's text, e.g. "插入最近的 MIDI 键（43）".
QString LearnEntryText(const QString& keyText);
// The presets' submenu title.
QString PresetMenuTitle();

}  // namespace vemo
