// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI file player's window: open a .mid (dialog or drop), choose its tracks and channels,
// speed and transpose, Play after a countdown (so that the user can click into the game),
// Pause, Stop, and a position bar to seek by. A window of its own, so that the main window's
// controls and status keep their layout; it is shown from the tray menu, Ctrl+O, a drop on
// the main window, or a file given on the command line.
//
// The file's messages go into the same pipeline as live input (translator, map, key timing),
// beside the open port, on a precise timer of their own; the map's actions are not taken
// from a file's notes. Play from the instrument ({Play}) or the tray starts at once.
//
// Threading: the window's thread only, like the pipeline.

#include <QKeySequence>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include "core/midi_file_player.h"

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QMimeData;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace vemo {

class GlobalShortcuts;
class KeyPipeline;
class PreciseTimer;
struct KeyChord;

// The chord a global shortcut takes: Ctrl, Shift, Alt, Meta (Win) with F1-F12, a letter, a
// digit or Space; nothing for any other key.
std::optional<KeyChord> ShortcutChordOf(const QKeySequence& sequence);

// Whether a dropped or given path names a MIDI file (by its name: .mid, .midi, .smf, .kar).
bool IsMidiFileName(const QString& path);
// The path of the one local file a drag carries; empty for several, none or a remote one.
QString DroppedLocalFile(const QMimeData& data);

// The user's words for why a file cannot be played.
QString MidiFileErrorText(const MidiFileError& error);

class PlayerWindow : public QWidget {
  Q_OBJECT
 public:
  // `keys` must outlive this. `shortcuts`: the platform's (null: none).
  PlayerWindow(KeyPipeline& keys, std::unique_ptr<GlobalShortcuts> shortcuts, QWidget* parent = nullptr);
  ~PlayerWindow() override;

  // Reads the file and shows it, stopped at its start; false (the reason shown in the window
  // and by Problem()) when it cannot be played.
  bool Open(const QString& path);
  void ShowOpenDialog();
  QString FilePath() const { return path_; }
  QString Problem() const { return problem_; }

  // Play with the countdown (the window's button), or at once (instrument, tray, shortcut).
  void PlayAfterCountdown();
  void PlayNow();
  void TogglePause();
  void Stop();
  // Playing, counting down, or paused in the middle of the file: {Pause} is the player's.
  bool Active() const;
  MidiFilePlayer::State State() const { return player_.GetState(); }
  const MidiFilePlayer& Player() const { return player_; }

  int Speed() const { return player_.Speed(); }
  int Transpose() const { return player_.Transpose(); }
  int CountdownSeconds() const;
  void SetSpeed(int percent);
  void SetTranspose(int semitones);
  void SetCountdownSeconds(int seconds);
  // Play (0), Pause (1) and Stop (2) from inside another window, in QKeySequence's portable
  // text; empty: none. One the desktop refuses is shown with the reason, and kept.
  enum Shortcut { kPlayShortcut, kPauseShortcut, kStopShortcut };
  QString ShortcutText(int which) const;
  void SetShortcut(int which, const QString& portableText);
  QString ShortcutProblem() const;

 signals:
  // The file, the state or a setting changed (for the tray's items and saving).
  void Changed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class Sink;
  void Countdown();
  void ShowState();
  void ShowPosition();
  void FillLists();
  void TrackItemChanged(QStandardItem* item);
  void SetProblem(const QString& problem);
  void GrabShortcut(int which);
  void ShortcutPressed(int which);

  KeyPipeline& keys_;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<PreciseTimer> timer_;
  MidiFilePlayer player_;
  QString path_;
  QString problem_;
  QTimer countdownTimer_;
  QTimer positionTimer_;
  int countdownLeft_ = 0;
  bool seeking_ = false;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::array<QString, 3> shortcutProblems_;

  QLabel* lblFile = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnPlay = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnStop = nullptr;
  QLabel* lblCountdown = nullptr;
  QSlider* sldPosition = nullptr;
  QLabel* lblTime = nullptr;
  QSpinBox* spnSpeed = nullptr;
  QSpinBox* spnTranspose = nullptr;
  QSpinBox* spnCountdown = nullptr;
  QStandardItemModel* tracks_ = nullptr;
  QStandardItemModel* channels_ = nullptr;
  QTreeView* lstTracks = nullptr;
  QTreeView* lstChannels = nullptr;
  std::array<QLineEdit*, 3> edtShortcuts{};
  QLabel* lblShortcuts = nullptr;
};

}  // namespace vemo
