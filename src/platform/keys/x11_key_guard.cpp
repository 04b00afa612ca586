// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_guard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/keys/x11_key_record.h"

extern char** environ;

namespace vemo {
namespace {

using namespace std::chrono_literals;

// One message per send (SOCK_SEQPACKET keeps them apart):
//   'H', 32 bytes of keycodes down, 32 bytes of keycodes with repeat off, the display name
//   'B'  goodbye: vemo ends cleanly, nothing to undo
constexpr char kHold = 'H';
constexpr char kGoodbye = 'B';
constexpr std::size_t kSetBytes = kKeycodeSetBytes;
constexpr std::size_t kHoldHeader = 1 + 2 * kSetBytes;
constexpr int kWatcherSocket = 3;
// Set in the environment of a replacement watcher: the record's path (may be empty).
constexpr char kWatcherVariable[] = "VEMO_KEY_WATCHER_RECORD";

// The texts a user sees, in one place.
constexpr char kCannotStart[] = "无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo（";

[[noreturn]] void RunWatcher(int socket, const std::string& recordPath) {
  std::string display;
  KeycodeSet down, repeatOff;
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
      down = GetKeycodeSet(message.data() + 1);
      repeatOff = GetKeycodeSet(message.data() + 1 + kSetBytes);
      display.assign(message.data() + kHoldHeader, static_cast<std::size_t>(got) - kHoldHeader);
    }
  }
  if (!goodbye) LiftAndRemoveKeyRecord(recordPath, display, down, repeatOff);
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

// Runs this program again as a watcher on `socket`; its process id, or -1 (errno says why).
pid_t SpawnWatcher(int socket, const std::string& recordPath) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(std::string(kWatcherVariable) + "=")) environment.emplace_back(*entry);
  }
  environment.push_back(std::string(kWatcherVariable) + "=" + recordPath);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char name[] = "vemo-keyguard";
  char* argv[] = {name, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, socket, kWatcherSocket);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace

void X11KeyGuard::RunIfWatcher() {
  const char* record = std::getenv(kWatcherVariable);
  if (record == nullptr) return;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(kWatcherSocket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) _exit(1);
  const std::string recordPath = record;
  unsetenv(kWatcherVariable);
  BecomeWatcher(kWatcherSocket);
  RunWatcher(kWatcherSocket, recordPath);
}

X11KeyGuard::X11KeyGuard(int socket, pid_t pid, std::unique_ptr<X11KeyRecord> record)
    : socket_(socket), pid_(pid), record_(std::move(record)) {}

std::unique_ptr<X11KeyGuard> X11KeyGuard::Start(std::string* error) {
  // What vemos killed together with their watchers left down, before this one presses anything.
  const std::string folder = KeyRecordFolder();
  LiftAbandonedKeyRecords(folder);
  std::unique_ptr<X11KeyRecord> record;
  std::string recordProblem;
  if (!folder.empty()) record = X11KeyRecord::Create(folder, getpid(), &recordProblem);
  const std::string recordPath = record ? record->Path() : std::string();

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    if (error != nullptr) *error = kCannotStart + std::string(std::strerror(errno)) + "）";
    if (record) record->Remove();
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    if (error != nullptr) *error = kCannotStart + std::string(std::strerror(errno)) + "）";
    close(fds[0]);
    close(fds[1]);
    if (record) record->Remove();
    return nullptr;
  }
  if (pid == 0) {
    close(fds[0]);
    BecomeWatcher(fds[1]);
    RunWatcher(kWatcherSocket, recordPath);
  }
  close(fds[1]);
  std::unique_ptr<X11KeyGuard> guard(new X11KeyGuard(fds[0], pid, std::move(record)));
  guard->problem_ = std::move(recordProblem);
  return guard;
}

X11KeyGuard::~X11KeyGuard() {
  [[maybe_unused]] const ssize_t sent = send(socket_, &kGoodbye, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(socket_);
  if (record_) record_->Remove();  // the key output has released everything by now
  if (pid_ <= 0) return;  // none since a failed replacement
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string X11KeyGuard::RecordPath() const { return record_ ? record_->Path() : std::string(); }

bool X11KeyGuard::Replace(std::string* why) {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // ended, or as good as: a watcher that closed its socket guards nothing
    if (waitpid(pid_, nullptr, 0) == pid_ || errno == ECHILD) pid_ = -1;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  const pid_t pid = SpawnWatcher(fds[1], RecordPath());
  const int spawnError = errno;
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    if (why != nullptr) *why = std::strerror(spawnError);
    return false;
  }
  close(socket_);
  socket_ = fds[0];
  pid_ = pid;
  sent_ = SendState();
  return true;
}

void X11KeyGuard::Hold(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff) {
  if (sent_ && display == display_ && down == down_ && repeatOff == repeatOff_) return;
  display_ = display;
  down_ = down;
  repeatOff_ = repeatOff;
  // A record that could not be written would be behind: better none than a wrong one.
  if (record_ && !record_->Write(display_, down_, repeatOff_)) {
    record_->Remove();
    record_.reset();
  }
  sent_ = SendState();
}

bool X11KeyGuard::SendState() {
  // The watcher reads the record when vemo is gone; the socket carries the state only where
  // there is none (no runtime folder), at one system call per change.
  if (record_) return true;
  std::string message(kHoldHeader, '\0');
  message[0] = kHold;
  PutKeycodeSet(down_, message.data() + 1);
  PutKeycodeSet(repeatOff_, message.data() + 1 + kSetBytes);
  message += display_;
  const ssize_t sent = send(socket_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace vemo
