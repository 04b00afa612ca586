// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lifts the keys that vemo holds down through XTest when vemo ends without releasing them:
// SIGKILL, a crash, anything that skips the normal way out. The X server keeps a key pressed
// through XTest down after its client is gone, auto-repeating it for ever.
//
// A small watcher process, forked at start, learns through a socket what vemo holds: the X
// display, the keycodes down and those whose repeat vemo turned off (x11_key_repeat.h). When
// the socket closes after a goodbye, the watcher ends. When it closes without one, vemo died:
// the watcher connects to the display, releases exactly those keycodes (and those released in
// the last 2 s, whose release the server may have dropped), turns their repeat back on, and
// ends.
//
// Start() forks, so call it before any thread exists (first thing in main). The watcher holds
// no descriptor of vemo's but its end of the socket (stdin, stdout and stderr go to
// /dev/null), and ignores the terminal's SIGINT, SIGHUP and SIGQUIT: those reach vemo too,
// which then ends cleanly. Use from one thread.

#include <sys/types.h>

#include <bitset>
#include <memory>
#include <string>

#include "platform/keys/key_output_factory.h"

namespace vemo {

using KeycodeSet = std::bitset<256>;

class X11KeyGuard final : public KeyOutputGuard {
 public:
  // Forks the watcher; null when it cannot (*error says why).
  static std::unique_ptr<X11KeyGuard> Start(std::string* error = nullptr);

  // Says goodbye and waits up to 2 s for the watcher to end.
  ~X11KeyGuard() override;
  X11KeyGuard(const X11KeyGuard&) = delete;
  X11KeyGuard& operator=(const X11KeyGuard&) = delete;

  // What the watcher must undo on `display` should vemo end now. Tell it before a key goes down
  // and after its release has left for the server. Never blocks: a watcher that does not read
  // gets the newest state with the next call that finds room.
  void Hold(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff);

  pid_t WatcherPid() const { return pid_; }

 private:
  X11KeyGuard(int socket, pid_t pid) : socket_(socket), pid_(pid) {}
  bool SendState();

  int socket_;
  pid_t pid_;
  std::string display_;
  KeycodeSet down_, repeatOff_;
  bool sent_ = true;  // the watcher has the state above
};

}  // namespace vemo
