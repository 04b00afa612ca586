// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status area under the key map editor. Every text in full, wrapped where it is long,
// never cut:
// - the port row: which port is open, or why none is;
// - the key row: which key output is in use, or why keys do not go out (paused too), with the
//   pause button at its end;
// - the notices, set apart on a coloured ground, only while there are some;
// - the monitor: the last few MIDI messages, newest first, each with what it did.
// The monitor is drawn again at most about 30 times a second, whatever the MIDI input does:
// the first change after a quiet spell shows at once, the rest of a burst at the next tick.
//
// Threading: the Qt thread only.

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/midi_monitor.h"
#include "app/status_line.h"

class QAction;
class QLabel;
class QTextLayout;
class QToolButton;

namespace vemo {

// The monitor's box: MonitorHistory::kKept rows; a message too wide for one row takes two,
// and the oldest give way.
class MonitorView : public QFrame {
  Q_OBJECT

 public:
  explicit MonitorView(QWidget* parent = nullptr);
  void SetLines(const QStringList& lines);
  const QStringList& Lines() const { return lines_; }
  // The height of the box at `rowHeight` pixels a row.
  static int HeightFor(int rowHeight);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A message laid out for the box. Each message is shaped once while it moves down the rows,
  // not once per drawing: the drawing shares the window's thread with the keys.
  struct LaidOut {
    QString text;
    std::shared_ptr<QTextLayout> layout;
    int rows = 0;
  };
  const LaidOut& LayOut(const QString& text, int width, int rowHeight);

  QStringList lines_;  // newest first
  std::vector<LaidOut> laidOut_;      // the lines last drawn
  std::vector<LaidOut> nextLaidOut_;  // the lines being drawn now
  QString layoutFontKey_;             // what laidOut_ was laid out for
  int layoutWidth_ = -1;
  int layoutRowHeight_ = -1;
};

class StatusArea : public QWidget {
  Q_OBJECT

 public:
  explicit StatusArea(QWidget* parent = nullptr);

  // The button at the key row's end shows this action (checkable: pressed while paused).
  void SetPauseAction(QAction* action);
  // Where the monitor reads its messages; must outlive the area.
  void SetMessages(const MonitorHistory& messages) { messages_ = &messages; }

  // The port, key output and notices, shown at once (they change seldom).
  void ShowFacts(const StatusFacts& facts);
  // New messages came: shown now or at the next tick (see above).
  void MessagesChanged();

  // The height the area needs at `width`, rows wrapped.
  int NeededHeight(int width) const;
  // The monitor's texts, newest first, as last drawn.
  const QStringList& MonitorLines() const;
  // How often the monitor was drawn again (for tests and the benchmark).
  std::uint64_t MonitorRefreshes() const { return refreshes_; }

  static constexpr int kRefreshIntervalMs = 33;

 signals:
  // NeededHeight() may differ now.
  void NeededHeightChanged();
  // The monitor's lines were made again.
  void MonitorRefreshed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RefreshMonitor();
  void Arrange();

  QLabel* lblPort = nullptr;
  QLabel* lblKeys = nullptr;
  QToolButton* btnPause = nullptr;
  QLabel* lblNotice = nullptr;
  MonitorView* lstMonitor = nullptr;
  const MonitorHistory* messages_ = nullptr;
  QTimer refreshTick_;
  bool refreshWaiting_ = false;  // messages came since the last drawing, inside the tick
  std::uint64_t refreshes_ = 0;
};

}  // namespace vemo
