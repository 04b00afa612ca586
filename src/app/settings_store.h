// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key map text, the port the user chose and the file player's settings, kept across starts in one small file of the
// user's configuration directory ($XDG_CONFIG_HOME/vemo on Linux, %LOCALAPPDATA%\vemo on
// Windows).
//
// When it is written: a change is saved at most kSaveDelay after it (the timer is not
// restarted by later changes, so steady typing is saved every kSaveDelay), and at once on
// Flush (exit, log-out). A crash or SIGKILL thus loses at most the last kSaveDelay of edits,
// while typing does not cost a disk write (with its fsync) per key on the thread that also
// translates MIDI input. A save that the delay brings is written on a pool thread: the window's
// thread only takes the text (the serializing, the write and its fsync would hold up the
// MIDI input behind them); Flush waits for it and saves on the calling thread.
//
// How: the file is replaced atomically (a temporary file, synced, renamed over the old one),
// so a crash or a full disk leaves the previous file as it was. A file that cannot be read or
// makes no sense is renamed aside, never overwritten; the caller then starts from defaults.
// So is anything but a regular file (a FIFO, a link to a device), which is never read, and
// settings past the key map editor's limits, which would stall the window; the file is read
// only up to the size that settings within those limits take.

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/midi/midi_port_id.h"
#include "platform/result.h"

namespace vemo {

// The MIDI file player's: the file opened last and how it plays. Values out of range are
// read as the defaults.
struct PlayerSettings {
  QString file;  // absolute; empty: none
  int speed = 100;
  int transpose = 0;
  int countdown = 3;  // seconds
  // Play, Pause and Stop from inside the game, in QKeySequence's portable text; empty: none.
  std::array<QString, 3> shortcuts{QStringLiteral("Ctrl+Shift+F9"), QStringLiteral("Ctrl+Shift+F10"),
                                   QStringLiteral("Ctrl+Shift+F11")};
  bool operator==(const PlayerSettings&) const = default;
};

struct SavedSettings {
  QString keyMap;                  // the editor's text, lines separated by "\n"
  std::optional<MidiPortId> port;  // the port the user chose last, if any
  PlayerSettings player{};
};

class SettingsStore : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSaveDelay{1000};
  static constexpr char kFileName[] = "settings.json";

  // Keeps the file in `directory`, which is created on the first save. An empty directory
  // (no home to save in) reads nothing and saves nothing, with a Problem() saying so.
  explicit SettingsStore(QString directory, QObject* parent = nullptr);
  ~SettingsStore() override;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The vemo folder of the user's configuration directory.
  static QString DefaultDirectory();
  QString FilePath() const;

  // Reads the file. Nothing when there is none yet (the first start), or when it cannot be
  // used: then it has been renamed aside and Problem() says so.
  std::optional<SavedSettings> Load();

  // Where the settings to save come from; asked only when a save is due, so a change costs no
  // copy of the text. What it gives now counts as saved: a change that leads back to it, or a
  // change signal without a change, writes nothing. Set to nullptr before the source goes away.
  void SetSource(std::function<SavedSettings()> source);
  // The source changed: saved within kSaveDelay.
  void Changed();
  // Saves a pending change now. Fails with the reason that Problem() then also gives.
  Result Flush();

  // What the user should know about the saved settings, in a sentence; empty when all is well.
  // A failed save is told first; the trouble with the file read at start stays on show.
  QString Problem() const { return saveProblem_.isEmpty() ? loadProblem_ : saveProblem_; }

 signals:
  void ProblemChanged();

 private:
  struct Background;
  void SaveInBackground();
  // Applies the outcome of a background save that has ended, after waiting for it with `wait`.
  void TakeBackgroundOutcome(bool wait);
  Result Save(const QByteArray& json);
  void SetProblem(QString& field, QString problem);
  QString SetAside(const QString& path);

  QString directory_;
  std::function<SavedSettings()> source_;
  QByteArray saved_;  // what the file holds, as written
  QTimer timer_;
  std::shared_ptr<Background> background_;
  bool pending_ = false;
  bool saveBlocked_ = false;  // a bad file could not be moved aside: it must not be overwritten
  QString loadProblem_;
  QString saveProblem_;
};

}  // namespace vemo
