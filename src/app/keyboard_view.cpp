// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/keyboard_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "app/midi_monitor.h"

namespace vemo {

namespace {

// Draws a piano from a table of note keys and a set of sounding flags, and turns mouse positions
// back into notes. The layout rests on counting white keys: WhitesBefore gives a note's place,
// KeyRect makes a rectangle of it, and painting, hit testing and tool tips share that rectangle.
// SetNoteKeys replaces the table and may widen the range shown, while SetSounding changes one flag
// and repaints around one key. The text functions build the wording for tool tips, which the
// keyboard's window uses too.
constexpr int kMinWhiteWidth = 16;
constexpr int kWhiteWidth = 24;
constexpr int kHeight = 150;
constexpr int kMinHeight = 100;

// The white keys before a note: its place along the keyboard.
int WhitesBefore(int note) {
  // A black key gets the count of the white key above it, which is the boundary it straddles. Note
  // 60 gives 5 * 7 + 0 = 35 and note 61 gives 36, the left edge of note 62.
  static constexpr int kInOctave[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
  return (note / 12) * 7 + kInOctave[note % 12];
}

const QColor kMappedWhite(0xE3, 0xF1, 0xDF);
const QColor kMappedBlack(0x2E, 0x4A, 0x2A);
const QColor kSounding(0xFF, 0xB3, 0x47);

}  // namespace

bool KeyboardView::IsBlack(int note) {
  const int pitch = note % 12;
  return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

QString NoteLabel(int note) {
  return QCoreApplication::translate("vemo", "%1（%2）").arg(NoteName(static_cast<std::uint8_t>(note))).arg(note);
}

QString NoteKeyHead(int note) {
  return QCoreApplication::translate("vemo", "%1键 %2")
      .arg(NoteLabel(note), QString::fromStdU16String(KeyTextOf(static_cast<std::uint8_t>(note))));
}

QString NoteKeyToolTip(int note, const NoteKey& key) {
  const QString head = NoteKeyHead(note);
  // The cases go from least to most known: no line, a line with an action, a line whose value
  // gives no key, and last an ordinary chord. The order matters, as an action is named by its cap
  // text before its chord is looked at.
  if (!key.mapped) return QCoreApplication::translate("vemo", "%1：无映射").arg(head);
  const QString line = key.lineKey + QLatin1Char('=') + key.value;
  if (key.action != MapAction::None) {
    return QCoreApplication::translate("vemo", "%1：%2（%3）").arg(head, NoteKeyCapText(key), line);
  }
  if (key.chord.key == 0) {
    return QCoreApplication::translate("vemo", "%1：值不是按键（%2）").arg(head, line);
  }
  return QCoreApplication::translate("vemo", "%1：%2（%3）")
      .arg(head, QString::fromStdString(KeyChordText(key.chord)), line);
}

KeyboardView::KeyboardView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  // Promises Qt that each paint covers the whole area, so Qt does not clear it first; paintEvent
  // must therefore fill the background itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void KeyboardView::SetNoteKeys(const NoteKeys& keys) {
  keys_ = keys;
  // The search starts from the 88 keys of A0 to C8 at each call, so the range also shrinks back
  // when a new map no longer reaches beyond them.
  int first = 21;
  int last = 108;
  for (int note = 0; note < kNoteCount; ++note) {
    if (!keys_[static_cast<std::size_t>(note)].mapped) continue;
    first = std::min(first, note);
    last = std::max(last, note);
  }
  // The ends are white keys, so that no black key hangs over the edge.
  if (IsBlack(first)) --first;
  // A last note of 109 becomes 110. Neither step can leave the MIDI range, since notes 0 and 127
  // are both white.
  if (IsBlack(last)) ++last;
  if (first != first_ || last != last_) {
    first_ = first;
    last_ = last;
    // The size hints depend on the number of white keys, so the layout must ask for them again.
    updateGeometry();
  }
  update();
}

void KeyboardView::SetSounding(std::uint8_t note, bool sounding) {
  // An unchanged state returns early, which spares a repaint for a repeated message.
  if (note >= kNoteCount || sounding_[note] == sounding) return;
  sounding_[note] = sounding;
  update(KeyRect(note).adjusted(-1, -1, 1, 1));
}

void KeyboardView::SilenceAll() {
  sounding_.fill(false);
  update();
}

// For 21 to 108 this is 63 - 12 + 1 = 52. It counts correctly only because both ends of the range
// are white keys.
int KeyboardView::WhiteCount() const { return WhitesBefore(last_) - WhitesBefore(first_) + 1; }

// The division rounds down, so some pixels may stay free to the right of the last key. The lower
// bound of 1 keeps a very narrow widget from getting keys of no width.
int KeyboardView::WhiteWidth() const { return std::max(1, width() / WhiteCount()); }

QSize KeyboardView::sizeHint() const { return {WhiteCount() * kWhiteWidth, kHeight}; }

QSize KeyboardView::minimumSizeHint() const { return {WhiteCount() * kMinWhiteWidth, kMinHeight}; }

QRect KeyboardView::KeyRect(int note) const {
  if (note < first_ || note > last_) return {};
  const int white = WhiteWidth();
  const int left = (WhitesBefore(note) - WhitesBefore(first_)) * white;
  if (!IsBlack(note)) return {left, 0, white, height()};
  // A black key is centred on the boundary between its neighbours. With white keys 24 wide it is
  // 24 * 3 / 5 = 14 wide and starts 7 to the left of the boundary.
  const int blackWidth = std::max(3, white * 3 / 5);
  return {left - blackWidth / 2, 0, blackWidth, height() * 3 / 5};
}

int KeyboardView::NoteAt(const QPoint& point) const {
  // Black keys are tried first because they lie over the white ones: a point in the overlap is
  // inside both rectangles and belongs to the key drawn on top.
  for (int note = first_; note <= last_; ++note) {
    if (IsBlack(note) && KeyRect(note).contains(point)) return note;
  }
  for (int note = first_; note <= last_; ++note) {
    if (!IsBlack(note) && KeyRect(note).contains(point)) return note;
  }
  return -1;
}

bool KeyboardView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int note = NoteAt(help->pos());
    if (note < 0) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), NoteKeyToolTip(note, keys_[static_cast<std::size_t>(note)]), this,
                         KeyRect(note));
    }
    return true;
  }
  return QWidget::event(event);
}

void KeyboardView::mousePressEvent(QMouseEvent* event) {
  const int note = NoteAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && note >= 0) emit NoteClicked(note);
  QWidget::mousePressEvent(event);
}

void KeyboardView::PaintKey(QPainter& painter, int note, const QRect& rect) const {
  const NoteKey& key = keys_[static_cast<std::size_t>(note)];
  const bool black = IsBlack(note);
  QColor face = black ? QColor(Qt::black) : QColor(Qt::white);
  if (key.mapped) face = black ? kMappedBlack : kMappedWhite;
  // Set last, so sounding wins over mapped, and mapped over the plain colour.
  if (sounding_[static_cast<std::size_t>(note)]) face = kSounding;
  painter.setPen(QColor(0x60, 0x60, 0x60));
  painter.setBrush(face);
  // A one pixel pen draws the outline one pixel beyond the rectangle's width and height; the
  // adjustment keeps it inside the key.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));

  // A lit black key has a light face, so it takes black ink like a white key.
  const QColor ink = black && !sounding_[static_cast<std::size_t>(note)] ? QColor(Qt::white) : QColor(Qt::black);
  // The octave's C is named at the foot of its key.
  int foot = rect.bottom() - 2;
  if (note % 12 == 0) {
    QFont small = font();
    small.setPixelSize(std::clamp(rect.width() / 2, 7, 11));
    painter.setFont(small);
    painter.setPen(QColor(0x70, 0x70, 0x70));
    const QFontMetrics metrics(small);
    painter.drawText(QRect(rect.left(), foot - metrics.height(), rect.width(), metrics.height()), Qt::AlignCenter,
                     NoteName(static_cast<std::uint8_t>(note)));
    // The cap text is stacked upwards from here, so on a C it ends above the note's name.
    foot -= metrics.height();
  }
  if (!key.mapped) return;
  QString lines[2] = {NoteKeyCapText(key), {}};
  if (lines[0].isEmpty()) lines[0] = QStringLiteral("?");
  // Too wide for one line: the modifiers above the key.
  QFont face12 = font();
  face12.setPixelSize(black ? std::clamp(rect.width() * 4 / 5, 9, 13) : std::clamp(rect.width() * 3 / 5, 10, 15));
  const int room = rect.width() - 2;
  // Only a chord with modifiers can be split over two lines. Other long texts stay on one line and
  // are left to the shrinking below.
  if (QFontMetrics(face12).horizontalAdvance(lines[0]) > room && key.chord.modifiers != 0) {
    lines[0] = ModifierSymbols(key.chord.modifiers);
    lines[1] = KeyCapName(key.chord.key);
  }
  // Then as small as it takes, down to a size still read.
  for (int size = face12.pixelSize(); size > 8; --size) {
    // The metrics are made anew in each round because the font has just changed. A black key 14
    // wide starts at 14 * 4 / 5 = 11 pixels and may go down to 8; text still too wide then is cut
    // with an ellipsis when drawn.
    const QFontMetrics metrics(face12);
    if (std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1])) <= room) break;
    face12.setPixelSize(size - 1);
  }
  painter.setFont(face12);
  painter.setPen(ink);
  const QFontMetrics metrics(face12);
  const int count = lines[1].isEmpty() ? 1 : 2;
  int top = foot - count * metrics.height();
  for (int i = 0; i < count; ++i, top += metrics.height()) {
    painter.drawText(QRect(rect.left(), top, rect.width(), metrics.height()), Qt::AlignCenter,
                     metrics.elidedText(lines[i], Qt::ElideRight, rect.width()));
  }
}

void KeyboardView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  // White keys are painted first, as the black ones overlap them and must end up on top.
  for (int note = first_; note <= last_; ++note) {
    if (!IsBlack(note)) PaintKey(painter, note, KeyRect(note));
  }
  for (int note = first_; note <= last_; ++note) {
    if (IsBlack(note)) PaintKey(painter, note, KeyRect(note));
  }
}

}  // namespace vemo
