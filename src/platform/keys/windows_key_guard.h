// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lifts the keys that vemo holds down through SendInput when vemo ends without releasing them
// (killed from the task manager, a crash): Windows keeps such a key down for every program.
//
// vemo.exe is started again as the watcher, with two handles of vemo's: its process, which
// the watcher waits on, and its key record (windows_key_record.h), which the key output marks
// before each key goes down and clears once it came up. When vemo's process ends, the watcher
// releases what the record still names (nothing after a clean end: the key output released
// everything, and the record was removed) and ends. A key vemo released is never lifted again,
// even if another program holds it now.
//
// If vemo and its watcher are killed together, the record stays, open to nobody: Start() first
// lifts what such records name.
//
// A watcher that ends while vemo runs signals EndedEvent(); Replace() starts a new one with the
// same record. Windows only; use from one thread (the key output's).

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "core/key_output.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/windows_key_record.h"
#include "platform/result.h"

namespace vemo {

class WindowsKeyGuard final : public KeyOutputGuard {
 public:
  // Lifts what abandoned records in `folder` name, creates this process's record there and
  // starts the watcher; null when it cannot (*result says why).
  static std::unique_ptr<WindowsKeyGuard> Start(const std::wstring& folder, Result* result = nullptr);

  // When this process was started as a watcher, runs it and never returns; otherwise returns at
  // once. Call first thing in main.
  static void RunIfWatcher();

  // Has the record removed; the watcher ends with this process, and lifts only what the key
  // output could not release.
  ~WindowsKeyGuard() override;
  WindowsKeyGuard(const WindowsKeyGuard&) = delete;
  WindowsKeyGuard& operator=(const WindowsKeyGuard&) = delete;

  // Before `key` goes down; after it came up or did not go down. A store, no call into Windows.
  void Holding(VirtualKey key) {
    if (record_) record_->Holding(key);
  }
  void Released(VirtualKey key) {
    if (record_) record_->Released(key);
  }

  void* EndedEvent() const override { return watcher_; }
  bool Replace(std::string* why) override;

  DWORD WatcherId() const { return watcherId_; }

 private:
  explicit WindowsKeyGuard(std::unique_ptr<WindowsKeyRecord> record) : record_(std::move(record)) {}
  // Starts a watcher on the record; false when Windows refused (*why says why).
  bool StartWatcher(std::string* why);

  std::unique_ptr<WindowsKeyRecord> record_;
  HANDLE watcher_ = nullptr;
  DWORD watcherId_ = 0;
};

}  // namespace vemo
