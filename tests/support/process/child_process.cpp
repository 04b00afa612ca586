// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/process/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace vemo::test {

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment (or an empty one) with `changes` applied.
std::vector<std::string> Environment(const std::vector<std::string>& changes, bool empty) {
  auto changed = [&](const std::string& name, std::size_t from) {
    return std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(from), changes.end(),
                       [&](const std::string& change) { return NameOf(change) == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = empty ? nullptr : environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!changed(NameOf(*entry), 0)) environment.emplace_back(*entry);
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const bool overridden = changed(NameOf(changes[i]), i + 1);
    if (!overridden && changes[i].find('=') != std::string::npos) environment.push_back(changes[i]);
  }
  return environment;
}

std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) {
  Start(argv, std::move(options));
}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Start(const std::vector<std::string>& argv, Options options) {
  Stop();
  if (argv.empty()) throw std::invalid_argument("ChildProcess: no program");
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = Environment(options.environment, options.emptyEnvironment);
  std::vector<char*> argPointers = NullTerminated(args);
  std::vector<char*> envPointers = NullTerminated(environment);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int mode = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, options.output.c_str(), mode, 0644);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  int flags = 0;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  if (options.newGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0].c_str(), &files, &attributes, argPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  pid_ = pid;
  status_.reset();
}

bool ChildProcess::Running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = status;
  return done == 0;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return status_;
  kill(pid_, SIGTERM);
  if (Wait(grace)) return status_;
  kill(pid_, SIGKILL);
  return Wait(std::chrono::seconds(10));
}

void ChildProcess::Release() {
  pid_ = -1;
  status_.reset();
}

}  // namespace vemo::test
