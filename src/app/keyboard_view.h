// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A piano keyboard that shows on each key what the key map makes it type: the key cap with
// its modifiers as symbols (a Shift-sharp reads "⇧1"). Keys no line reaches are plain; notes
// that sound now are lit. It shows 88 keys (A0-C8), more when the map reaches further. Hovering
// a key names its note and what it types; clicking one only reports it (NoteClicked): the view
// never sends a key.
//
// Threading: the window's thread (a widget).

#include <QWidget>

#include <array>
#include <cstdint>

#include "app/note_keys.h"

namespace vemo {

class KeyboardView : public QWidget {
  Q_OBJECT

 public:
  explicit KeyboardView(QWidget* parent = nullptr);

  // What each note types; the range grows to take in every mapped note.
  void SetNoteKeys(const NoteKeys& keys);
  const NoteKeys& Keys() const { return keys_; }
  // Lights a note, or puts it out.
  void SetSounding(std::uint8_t note, bool sounding);
  bool Sounding(std::uint8_t note) const { return note < kNoteCount && sounding_[note]; }
  void SilenceAll();

  int FirstNote() const { return first_; }
  int LastNote() const { return last_; }
  // Where a note's key is drawn (black keys over the white ones); empty outside the range.
  QRect KeyRect(int note) const;
  // The note under a point, -1 for none.
  int NoteAt(const QPoint& point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static bool IsBlack(int note);

 signals:
  void NoteClicked(int note);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int WhiteCount() const;
  int WhiteWidth() const;
  void PaintKey(QPainter& painter, int note, const QRect& rect) const;

  NoteKeys keys_;
  std::array<bool, kNoteCount> sounding_{};
  int first_ = 21;  // A0
  int last_ = 108;  // C8
};

// A note as the view names it: "C4（60）".
QString NoteLabel(int note);
// A note and the key text its messages have: "C4（60）键 3C".
QString NoteKeyHead(int note);
// What hovering a key says: "C4（60）键 3C：⇧1（Shift+1，行 n3C=+1）", or that no line maps it.
QString NoteKeyToolTip(int note, const NoteKey& key);

}  // namespace vemo
