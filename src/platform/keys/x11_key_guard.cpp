// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_guard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/keys/x11_key_repeat.h"
#include "platform/keys/x11_private_display.h"

namespace vemo {
namespace {

using namespace std::chrono_literals;

// One message per send (SOCK_SEQPACKET keeps them apart):
//   'H', 32 bytes of keycodes down, 32 bytes of keycodes with repeat off, the display name
//   'B'  goodbye: vemo ends cleanly, nothing to undo
constexpr char kHold = 'H';
constexpr char kGoodbye = 'B';
constexpr std::size_t kSetBytes = 32;
constexpr std::size_t kHoldHeader = 1 + 2 * kSetBytes;
constexpr int kWatcherSocket = 3;

void PutSet(const KeycodeSet& set, char* out) {
  for (std::size_t code = 0; code < set.size(); ++code) {
    if (set.test(code)) out[code / 8] = static_cast<char>(out[code / 8] | (1 << (code % 8)));
  }
}

KeycodeSet GetSet(const char* in) {
  KeycodeSet set;
  for (std::size_t code = 0; code < set.size(); ++code) {
    const unsigned byte = static_cast<unsigned char>(in[code / 8]);
    if (((byte >> (code % 8)) & 1u) != 0) set.set(code);
  }
  return set;
}

// Releases `down` and turns repeat back on for `repeatOff` on `name`.
void Lift(const std::string& name, const KeycodeSet& down, const KeycodeSet& repeatOff) {
  std::string why;
  const auto connection = X11PrivateDisplay::Open(name, &why);
  if (!connection) return;  // the server went with vemo: nothing is held any more
  Display* display = connection->display();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool xtest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
  X11KeyRepeat repeat(display);
  for (unsigned code = 0; code < down.size(); ++code) {
    if (down.test(code) && xtest) XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (repeatOff.test(code)) repeat.Set(code, true);
  }
  XSync(display, False);
  if (!xtest) return;
  // What vemo wrote just before it died may still be on its way through the server: a press
  // handled after our release would stay down. Look again a moment later.
  std::this_thread::sleep_for(100ms);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (unsigned code = 0; code < down.size(); ++code) {
    const unsigned byte = static_cast<unsigned char>(keys[code / 8]);
    if (down.test(code) && ((byte >> (code % 8)) & 1u) != 0) {
      XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
  }
  XSync(display, False);
}

// A release (or repeat restored) that left vemo shortly before it died may never have been
// handled: the server drops what a killed client wrote while events to it lay unread. Those
// keycodes are lifted again; a release of a key that is up does nothing.
class RecentlyLifted {
 public:
  void Note(const KeycodeSet& before, const KeycodeSet& now) {
    const KeycodeSet lifted = before & ~now;
    const auto time = std::chrono::steady_clock::now();
    for (std::size_t code = 0; code < lifted.size(); ++code) {
      if (lifted.test(code)) at_[code] = time;
    }
  }
  KeycodeSet Since(std::chrono::steady_clock::duration span) const {
    const auto from = std::chrono::steady_clock::now() - span;
    KeycodeSet recent;
    for (std::size_t code = 0; code < at_.size(); ++code) {
      if (at_[code] != std::chrono::steady_clock::time_point{} && at_[code] >= from) recent.set(code);
    }
    return recent;
  }

 private:
  std::array<std::chrono::steady_clock::time_point, 256> at_{};
};

constexpr auto kUncertain = 2s;  // a release older than this reached a live server

[[noreturn]] void RunWatcher(int socket) {
  std::string display;
  KeycodeSet down, repeatOff;
  RecentlyLifted released, restored;
  bool goodbye = false;
  std::vector<char> message(64 * 1024);
  for (;;) {
    const ssize_t got = recv(socket, message.data(), message.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // vemo is gone
    if (message[0] == kGoodbye) {
      goodbye = true;
      break;
    }
    if (message[0] == kHold && static_cast<std::size_t>(got) >= kHoldHeader) {
      const KeycodeSet nowDown = GetSet(message.data() + 1);
      const KeycodeSet nowRepeatOff = GetSet(message.data() + 1 + kSetBytes);
      released.Note(down, nowDown);
      restored.Note(repeatOff, nowRepeatOff);
      down = nowDown;
      repeatOff = nowRepeatOff;
      display.assign(message.data() + kHoldHeader, static_cast<std::size_t>(got) - kHoldHeader);
    }
  }
  down |= released.Since(kUncertain);
  repeatOff |= restored.Since(kUncertain);
  if (!goodbye && (down.any() || repeatOff.any())) Lift(display, down, repeatOff);
  _exit(0);
}

// The watcher keeps nothing of vemo's: no descriptor but its socket, no signal disposition.
void BecomeWatcher(int socket) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  }
  if (socket != kWatcherSocket) dup2(socket, kWatcherSocket);
  close_range(kWatcherSocket + 1, ~0u, 0);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
  for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_IGN);
  prctl(PR_SET_NAME, "vemo-keyguard", 0, 0, 0);
  [[maybe_unused]] const int moved = chdir("/");
}

}  // namespace

std::unique_ptr<X11KeyGuard> X11KeyGuard::Start(std::string* error) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    if (error != nullptr) *error = std::string("no socket for the key guard: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    if (error != nullptr) *error = std::string("cannot start the key guard: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    close(fds[0]);
    BecomeWatcher(fds[1]);
    RunWatcher(kWatcherSocket);
  }
  close(fds[1]);
  return std::unique_ptr<X11KeyGuard>(new X11KeyGuard(fds[0], pid));
}

X11KeyGuard::~X11KeyGuard() {
  [[maybe_unused]] const ssize_t sent = send(socket_, &kGoodbye, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(socket_);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void X11KeyGuard::Hold(const std::string& display, const KeycodeSet& down,
                       const KeycodeSet& repeatOff) {
  if (sent_ && display == display_ && down == down_ && repeatOff == repeatOff_) return;
  display_ = display;
  down_ = down;
  repeatOff_ = repeatOff;
  sent_ = SendState();
}

bool X11KeyGuard::SendState() {
  std::string message(kHoldHeader, '\0');
  message[0] = kHold;
  PutSet(down_, message.data() + 1);
  PutSet(repeatOff_, message.data() + 1 + kSetBytes);
  message += display_;
  const ssize_t sent = send(socket_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace vemo
