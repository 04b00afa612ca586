// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file in the user's runtime folder ($XDG_RUNTIME_DIR/vemo-keys-PID) that says what one vemo
// holds on its X display: the keycodes down through XTest and those whose repeat it turned off.
// It is rewritten before each key goes down, so that it is never behind the server, and
// removed at a clean end. vemo holds a lock on it while it runs; the watcher takes the lock once
// vemo is gone, lifts the keys and removes the file.
//
// If vemo and its watcher are killed together (a cgroup kill, `pkill -9 vemo`), the file stays,
// unlocked: the next start lifts what it names (x11_key_lift.h) and removes it.
//
// The file is mapped shared, so a write is a copy into memory (no system call on a key's way);
// a kill in the middle of one leaves each byte old or new, both true of the server (see
// Write). Use from one thread; the descriptor is closed on exec.

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/keys/x11_key_lift.h"

namespace vemo {

class X11KeyRecord {
 public:
  // Creates and locks the record of process `pid` in `folder`; null when it cannot (*error says
  // why).
  static std::unique_ptr<X11KeyRecord> Create(const std::string& folder, pid_t pid,
                                              std::string* error = nullptr);
  ~X11KeyRecord();  // closes it and so gives up the lock; the file stays
  X11KeyRecord(const X11KeyRecord&) = delete;
  X11KeyRecord& operator=(const X11KeyRecord&) = delete;

  // Replaces what the record says. False when the write failed.
  bool Write(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff);
  // Removes the file (a clean end, or everything lifted).
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  X11KeyRecord(int fd, std::string path, char* mapping) : fd_(fd), path_(std::move(path)), mapping_(mapping) {}
  int fd_;
  std::string path_;
  char* mapping_;  // the file, shared
};

// The user's runtime folder ($XDG_RUNTIME_DIR); empty when it is not set, and then no record
// is kept.
std::string KeyRecordFolder();

// Lifts what the records in `folder` whose owners are gone (nobody holds their lock) say, and
// removes them. Returns how many it lifted.
int LiftAbandonedKeyRecords(const std::string& folder);

// After vemo died: takes the lock of the record at `path` (waiting while a new start lifts it),
// lifts `down` and `repeatOff` on `display` (empty: the record's) together with what the
// record names, and removes the record.
void LiftAndRemoveKeyRecord(const std::string& path, const std::string& display, const KeycodeSet& down,
                            const KeycodeSet& repeatOff);

}  // namespace vemo
