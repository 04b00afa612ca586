// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_area.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>

#include <algorithm>

namespace vemo {

namespace {

// A row of text, as the window's other single-line controls are high.
constexpr int kRowHeight = 21;
constexpr int kGap = 4;           // between the rows and the boxes
constexpr int kBottomMargin = 8;  // under the monitor, as the window's left margin
constexpr int kBoxPadding = 2;    // inside the monitor's frame

// A larger font raises every row: a font 26 pixels high gives rows of 26, a small one keeps 21.
// Painting, NeededHeight and Arrange all take their row from here, so the monitor's box fits the
// rows drawn in it.
int RowHeight(const QWidget& widget) { return std::max(kRowHeight, QFontMetrics(widget.font()).height()); }

// Plain text, so that a port name with "<" or "&" in it is shown as it is and not read as rich
// text.
QLabel* WrappedLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// Lays out `text` into `layout` in rows of `width`, wrapped at words or anywhere (a long port
// name or byte run has no space); returns how many rows it took.
int LayOutText(const QString& text, const QFont& font, int width, int rowHeight, QTextLayout& layout) {
  layout.setText(text);
  layout.setFont(font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetrics metrics(font);
  // Centres the text in its row: a font 17 high in rows of 21 is shifted by 2, so the lines start
  // at 2, 23 and 44.
  const int baselineShift = (rowHeight - metrics.height()) / 2;
  int rows = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides how much text this line takes, so it must be set before the next
    // createLine().
    line.setLineWidth(width);
    line.setPosition(QPointF(0, rows * rowHeight + baselineShift));
    ++rows;
  }
  layout.endLayout();
  return rows;
}

}  // namespace

MonitorView::MonitorView(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

// Room for the whole history at one row a message, plus 3 pixels above and below. A message that
// wraps takes its extra rows from the older ones; the box does not grow.
int MonitorView::HeightFor(int rowHeight) {
  return static_cast<int>(MonitorHistory::kKept) * rowHeight + 2 * (kBoxPadding + 1);
}

void MonitorView::SetLines(const QStringList& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  update();
}

void MonitorView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect inside = contentsRect().adjusted(kBoxPadding + 2, kBoxPadding, -kBoxPadding - 2, -kBoxPadding);
  painter.setClipRect(inside);
  painter.translate(inside.topLeft());
  painter.setPen(palette().color(QPalette::Text));
  const int rowHeight = RowHeight(*this);
  const int rowsThere = inside.height() / rowHeight;
  // Returns before the kept layouts are touched; the hint is laid out anew at each paint.
  if (lines_.isEmpty()) {
    // Before the first message: what the box is for.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextLayout layout;
    LayOutText(QCoreApplication::translate("vemo", "MIDI 消息会显示在这里：弹一个音试试"), font(), inside.width(), rowHeight, layout);
    layout.draw(&painter, QPointF(0, 0));
    return;
  }
  // A change of font or width lays every line out again.
  if (const QString fontKey = font().key(); fontKey != layoutFontKey_ || inside.width() != layoutWidth_ ||
                                            rowHeight != layoutRowHeight_) {
    laidOut_.clear();
    layoutFontKey_ = fontKey;
    layoutWidth_ = inside.width();
    layoutRowHeight_ = rowHeight;
  }
  // The swap of the last paint left older layouts here, perhaps for another font or width. LayOut
  // looks here first and would return them.
  nextLaidOut_.clear();
  int row = 0;
  for (const QString& line : lines_) {
    // A message that no longer fits whole is left out, with the older ones.
    const LaidOut& laid = LayOut(line, inside.width(), rowHeight);
    // Stops instead of trying shorter messages further on, so the list has no holes: with 4 rows
    // there and messages of 1, 2 and 2 rows, the third would end at row 5 and only two are drawn.
    if (row + laid.rows > rowsThere) break;
    laid.layout->draw(&painter, QPointF(0, row * rowHeight));
    row += laid.rows;
  }
  // Only the layouts this paint asked for are kept for the next one, so the store does not grow as
  // messages pass.
  std::swap(laidOut_, nextLaidOut_);
}

// Finds a layout by its text alone. Font, width and row height are not compared, so paintEvent
// must empty laidOut_ when one of them changes. Equal lines within one paint share one layout.
const MonitorView::LaidOut& MonitorView::LayOut(const QString& text, int width, int rowHeight) {
  for (const std::vector<LaidOut>* kept : {&nextLaidOut_, &laidOut_}) {
    const auto found = std::find_if(kept->begin(), kept->end(), [&](const LaidOut& l) { return l.text == text; });
    if (found == kept->end()) continue;
    if (kept == &nextLaidOut_) return *found;
    // Copies the pointer to the layout, not the layout: the text is not laid out again.
    nextLaidOut_.push_back(*found);
    return nextLaidOut_.back();
  }
  LaidOut laid{text, std::make_shared<QTextLayout>(), 0};
  laid.rows = LayOutText(text, font(), width, rowHeight, *laid.layout);
  nextLaidOut_.push_back(std::move(laid));
  return nextLaidOut_.back();
}

StatusArea::StatusArea(QWidget* parent) : QWidget(parent) {
  lblPort = WrappedLabel(QStringLiteral("lblPort"), this);
  lblKeys = WrappedLabel(QStringLiteral("lblKeys"), this);
  btnPause = new QToolButton(this);
  btnPause->setObjectName(QStringLiteral("btnPause"));
  btnPause->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btnPause->setFocusPolicy(Qt::NoFocus);  // Tab goes between the port list and the editor, as designed
  // Pressed while paused, in the notices' colour, so that the pause is seen from afar.
  // Both states drawn alike but for the colours, so that the row keeps its height.
  btnPause->setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid #a0a0a0; border-radius: 2px; padding: 1px 8px; background: #f6f6f6; }"
      "QToolButton:checked { background: #ffd966; color: #000000; border-color: #d9a400; }"));
  btnPause->hide();  // until it has an action
  lblNotice = WrappedLabel(QStringLiteral("lblNotice"), this);
  // Set apart from the rows: a notice needs the user.
  lblNotice->setStyleSheet(QStringLiteral(
      "QLabel { background: #fff3c4; color: #000000; border: 1px solid #d9a400; padding: 2px 6px; }"));
  lblNotice->hide();
  lstMonitor = new MonitorView(this);
  lstMonitor->setObjectName(QStringLiteral("lstMonitor"));

  refreshTick_.setSingleShot(true);
  refreshTick_.setInterval(kRefreshIntervalMs);
  connect(&refreshTick_, &QTimer::timeout, this, [this] {
    // Nothing came during the interval: the timer stays off, and the next message is shown at
    // once.
    if (!refreshWaiting_) return;
    refreshWaiting_ = false;
    RefreshMonitor();
    // Started again after a late refresh too, so a steady stream is drawn at most once per
    // interval.
    refreshTick_.start();
  });
}

void StatusArea::SetPauseAction(QAction* action) {
  btnPause->setDefaultAction(action);
  // Shown before Arrange, which gives the button room only when it is not hidden.
  btnPause->show();
  Arrange();
}

void StatusArea::ShowFacts(const StatusFacts& facts) {
  const QString port = PortStatusText(facts);
  const QString shift = NoteShiftText(facts);
  const QString keys = OutputStatusText(facts) + (shift.isEmpty() ? QString() : QStringLiteral(" · ") + shift);
  const QString notice = StatusNotices(facts).join(u'\n');
  // Labels hold the last texts shown, so facts that read the same cause no new layout and no
  // signal.
  if (port == lblPort->text() && keys == lblKeys->text() && notice == lblNotice->text()) return;
  lblPort->setText(port);
  lblKeys->setText(keys);
  lblNotice->setText(notice);
  // Must come before Arrange, which leaves out a hidden notice.
  lblNotice->setVisible(!notice.isEmpty());
  Arrange();
  emit NeededHeightChanged();
}

// The first message is drawn at once; those that follow within the interval only set a flag and
// share one refresh at its end. Four messages in a burst thus cost two refreshes.
void StatusArea::MessagesChanged() {
  if (refreshTick_.isActive()) {
    refreshWaiting_ = true;
    return;
  }
  RefreshMonitor();
  refreshTick_.start();
}

void StatusArea::RefreshMonitor() {
  ++refreshes_;
  QStringList lines;
  // Without a history the list is empty, and the monitor shows its hint.
  if (messages_ != nullptr) {
    for (std::size_t age = 0; age < messages_->Size(); ++age) lines << MonitorText(messages_->At(age));
  }
  lstMonitor->SetLines(lines);
  emit MonitorRefreshed();
}

const QStringList& StatusArea::MonitorLines() const { return lstMonitor->Lines(); }

// Adds up the same parts as Arrange and must change with it; only the bottom margin is counted
// here alone. With rows of 21, one-row labels, a button 25 high and a notice of 30: 21 + 25 + 34,
// then 4, the monitor and 8.
int StatusArea::NeededHeight(int width) const {
  const int row = RowHeight(*this);
  int height = std::max(row, lblPort->heightForWidth(width));
  // isHidden, not isVisible: the latter is false for every child until the window is shown, which
  // would make the height too small.
  const bool shown = !btnPause->isHidden();
  const int button = shown ? btnPause->sizeHint().width() + kGap : 0;
  height += std::max({row, lblKeys->heightForWidth(width - button), shown ? btnPause->sizeHint().height() : 0});
  if (!lblNotice->text().isEmpty()) height += kGap + lblNotice->heightForWidth(width);
  return height + kGap + MonitorView::HeightFor(row) + kBottomMargin;
}

void StatusArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void StatusArea::Arrange() {
  const int w = width();
  const int row = RowHeight(*this);
  int y = 0;
  const int portHeight = std::max(row, lblPort->heightForWidth(w));
  lblPort->setGeometry(0, y, w, portHeight);
  y += portHeight;
  const bool button = !btnPause->isHidden();
  const QSize buttonSize = button ? btnPause->sizeHint() : QSize();
  // At a width of 400 with a button of 60, the text gets 336 and the button starts at 340.
  const int keysWidth = w - (button ? buttonSize.width() + kGap : 0);
  // Without a button buttonSize is invalid, with a height of -1, which the row outweighs.
  const int keysHeight = std::max({row, lblKeys->heightForWidth(keysWidth), buttonSize.height()});
  lblKeys->setGeometry(0, y, keysWidth, keysHeight);
  if (button) {
    btnPause->setGeometry(w - buttonSize.width(), y + (keysHeight - buttonSize.height()) / 2, buttonSize.width(),
                          buttonSize.height());
  }
  y += keysHeight;
  if (!lblNotice->isHidden()) {
    y += kGap;
    const int noticeHeight = lblNotice->heightForWidth(w);
    lblNotice->setGeometry(0, y, w, noticeHeight);
    y += noticeHeight;
  }
  y += kGap;
  // The height is fixed: space to spare stays empty below, and in an area lower than NeededHeight
  // the monitor is cut off at the bottom.
  lstMonitor->setGeometry(0, y, w, MonitorView::HeightFor(row));
}

}  // namespace vemo
