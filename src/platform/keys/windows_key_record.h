// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file in the user's temporary folder (%TEMP%\vemo-keys-PID) that says which keys one vemo
// holds down through SendInput. The key state that SendInput leaves outlives the program that
// sent it: a vemo killed while it holds Shift leaves Shift down for every program.
//
// The file is mapped into memory, so marking a key before it goes down is a store, not a call
// into Windows; the pages belong to the file, so what vemo last stored is in it also when vemo
// is killed. vemo and its watcher (windows_key_guard.h) keep it open while they run, sharing it
// with nobody else: once no one has it open, its owners are gone, and the next start lifts what
// it names and deletes it. The watcher maps the file only to read it once vemo has ended:
// Windows deletes no file that is mapped, and vemo deletes it at a clean end.
//
// Windows only. Marking and reading come from one thread (the key output's); the watcher reads
// its own mapping only after vemo has ended.

#include <windows.h>

#include <bitset>
#include <memory>
#include <string>

#include "core/key_output.h"
#include "platform/result.h"

namespace vemo {

// One bit per virtual key (0-0xFF).
using WindowsKeySet = std::bitset<256>;

class WindowsKeyRecord {
 public:
  // Creates the record of process `pid` in `folder`, holding nothing; null when it cannot
  // (*result says why).
  static std::unique_ptr<WindowsKeyRecord> Create(const std::wstring& folder, DWORD pid, Result* result = nullptr);
  // The record open at `file`, a handle of Create's file that this process was given, for
  // reading only (the watcher). Takes the handle over.
  static std::unique_ptr<WindowsKeyRecord> Adopt(HANDLE file);
  ~WindowsKeyRecord();  // unmaps and closes it; the file stays
  WindowsKeyRecord(const WindowsKeyRecord&) = delete;
  WindowsKeyRecord& operator=(const WindowsKeyRecord&) = delete;

  // Before `key` goes down, and after it came up (or did not go down). Not after Remove, nor on
  // an adopted record.
  void Holding(VirtualKey key) { bytes_[key >> 3] = static_cast<BYTE>(bytes_[key >> 3] | (1u << (key & 7))); }
  void Released(VirtualKey key) { bytes_[key >> 3] = static_cast<BYTE>(bytes_[key >> 3] & ~(1u << (key & 7))); }
  WindowsKeySet Held() const;
  // Has the file deleted once every handle of it is closed. What it names stays: the watcher
  // still lifts a key whose release Windows refused.
  void Remove();

  HANDLE File() const { return file_; }

 private:
  WindowsKeyRecord(HANDLE file, HANDLE mapping, BYTE* view);
  void Unmap();

  HANDLE file_;
  HANDLE mapping_;
  BYTE* view_;
  BYTE* bytes_;  // the key bits in the view; null when not mapped
};

// The user's temporary folder, with a trailing backslash; empty when Windows names none (then no
// record is kept).
std::wstring WindowsKeyRecordFolder();

// Lifts what the records in `folder` that nobody has open say, and deletes them. Returns how
// many held a key.
int LiftAbandonedWindowsKeyRecords(const std::wstring& folder);

// Sends a release of each key in `held` that Windows still reports down, the modifiers last;
// a key that is already up is left alone.
void LiftWindowsKeys(const WindowsKeySet& held);

}  // namespace vemo
