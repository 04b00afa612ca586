// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One vemo per user, desktop session and settings folder: two would read the same port and
// type every key twice, and overwrite each other's saved map. A second start asks the first to
// bring its window forward and ends.
//
// The first instance holds a lock file for its whole run; the system frees it when the process
// dies, so a crash leaves nothing that blocks the next start, nor does a lock file that names
// no holder (empty, cut short) when nobody answers. Later starts reach the first through an
// InstanceDoorbell.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

#include "platform/instance/instance_doorbell.h"

namespace vemo {

// Names the instance: the user, the desktop session (the X display, the Wayland display or
// the Windows session) and the settings folder.
QString InstanceKey(const QString& settingsDirectory);

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Role {
    First,      // no other instance: run, and answer later starts
    Second,     // another instance runs (and was asked to come forward unless Problem()): end
    Unguarded,  // the lock cannot be made (Problem() says why): run without the guard
  };
  Role Claim();
  // Something the user should know, in a sentence; empty when all went well. Running as
  // First or Unguarded, it stays true for the whole run (the status line shows it).
  const QString& Problem() const { return problem_; }

 signals:
  // A later start asked this one to bring its window forward, with the xdg-activation token
  // it was started with (empty: none).
  void ActivationRequested(const QString& activationToken);

 private:
  // Removes a lock that nobody holds; false when it cannot, or when someone does.
  bool RemoveLockWithoutHolder();

  QString lockPath_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<InstanceDoorbell> doorbell_;
  QString problem_;
};

}  // namespace vemo
