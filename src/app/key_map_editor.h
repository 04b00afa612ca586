// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key map editor: a plain text editor that refuses a paste or a drop that would make its
// text too large to stay responsive. A text editor keeps each line as a block of its own, at
// about 10 us and 500 bytes a line before it is even marked: a pasted map of 2,000,000 lines
// froze the window for 40 s and took 1.9 GB. A map needs at most 256 lines that count, so the
// limits are far above any useful map. Text typed or set in code is not limited.

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

class QMimeData;

namespace vemo {

struct KeyMapEditorLimits {
  int lines = 200000;               // lines as the key map counts them
  qsizetype characters = 2000000;   // line breaks included
};

// Whether `text` stays within `limits`, its lines counted as the editor counts them.
bool KeyMapTextFits(QStringView text, const KeyMapEditorLimits& limits);

// What the editor says when it refuses: what happened and what to do.
QString KeyMapTooLargeText(const KeyMapEditorLimits& limits);

class KeyMapEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit KeyMapEditor(QWidget* parent = nullptr, KeyMapEditorLimits limits = {});

  const KeyMapEditorLimits& Limits() const { return limits_; }

 signals:
  // A paste or drop was refused and the text left as it was; `message` says why.
  void InsertRefused(const QString& message);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Whether the text stays within the limits with `inserted` in place of the selection.
  bool Fits(const QString& inserted) const;

  KeyMapEditorLimits limits_;
};

}  // namespace vemo
