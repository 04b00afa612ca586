// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lifts the keys that vemo holds down through XTest when vemo ends without releasing them:
// SIGKILL, a crash, anything that skips the normal way out. The X server keeps a key pressed
// through XTest down after its client is gone, auto-repeating it for ever.
//
// A small watcher process, forked at start, learns what vemo holds: the X display, the
// keycodes down and those whose repeat vemo turned off (x11_key_repeat.h). A key
// counts as down until the server has handled its release (the output tells only then), so
// the watcher lifts exactly what vemo may still hold, never a key that was released and then
// pressed by someone else. When the socket closes after a goodbye, the watcher ends. When it
// closes without one, vemo died: the watcher releases those keycodes that XTest still holds,
// turns their repeat back on, and ends.
//
// Where there is a runtime folder, the state is kept in a record file instead (x11_key_record.h),
// a shared mapping that Hold() writes without a system call: the watcher reads it once vemo is
// gone, and if vemo and the watcher die together, the next start lifts what it names. Start()
// first lifts what earlier vemos left that way. Without a record, Hold() sends the state
// through the socket.
//
// A watcher that ends while vemo runs closes its socket: EndedNotice() becomes readable, and
// Replace() starts a new one (by running this program again: vemo has threads by then, and a
// forked copy of a threaded process may not use Xlib).
//
// Start() forks, so call it before any thread exists (first thing in main). The watcher holds
// no descriptor of vemo's but its end of the socket (stdin, stdout and stderr go to
// /dev/null), and ignores the terminal's SIGINT, SIGHUP and SIGQUIT: those reach vemo too,
// which then ends cleanly. Use from one thread.

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/keys/key_output_factory.h"
#include "platform/keys/x11_key_lift.h"

namespace vemo {

class X11KeyRecord;

class X11KeyGuard final : public KeyOutputGuard {
 public:
  // Lifts what abandoned records name, then forks the watcher; null when it cannot (*error
  // says why).
  static std::unique_ptr<X11KeyGuard> Start(std::string* error = nullptr);

  // When this process was started as a replacement watcher (Replace), runs it and never
  // returns; otherwise returns at once. Call first thing in main.
  static void RunIfWatcher();

  // Says goodbye, waits up to 2 s for the watcher to end and removes the record.
  ~X11KeyGuard() override;
  X11KeyGuard(const X11KeyGuard&) = delete;
  X11KeyGuard& operator=(const X11KeyGuard&) = delete;

  // What the watcher must undo on `display` should vemo end now. Tell it before a key goes down
  // and after the server has handled its release. Never blocks: a watcher that does not read
  // gets the newest state with the next call that finds room.
  void Hold(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff);

  int EndedNotice() const override { return socket_; }
  bool Replace(std::string* why) override;
  // Why no record is kept although a runtime folder is set.
  std::string Problem() const override { return problem_; }

  pid_t WatcherPid() const { return pid_; }
  // The record file; empty when none is kept (no runtime folder).
  std::string RecordPath() const;

 private:
  X11KeyGuard(int socket, pid_t pid, std::unique_ptr<X11KeyRecord> record);
  bool SendState();

  int socket_;
  pid_t pid_;
  std::unique_ptr<X11KeyRecord> record_;
  std::string display_;
  KeycodeSet down_, repeatOff_;
  bool sent_ = true;  // the watcher has the state above
  std::string problem_;
};

}  // namespace vemo
