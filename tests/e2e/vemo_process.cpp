// SPDX-License-Identifier: GPL-3.0-or-later
#include "vemo_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "e2e_helpers.h"

extern char** environ;

namespace vemo::test {

namespace {
// Each process of a test has a log of its own.
std::string NewLogPath() {
  static std::atomic<int> count{0};
  return "/tmp/vemo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".log";
}

std::string MakeTemporaryFolder() {
  std::string pattern = "/tmp/vemo-e2e-config-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a configuration folder");
  return pattern;
}

}  // namespace

VemoProcess::VemoProcess(std::string executable)
    : executable_(std::move(executable)), logPath_(NewLogPath()), configHome_(MakeTemporaryFolder()) {}

VemoProcess::~VemoProcess() {
  Stop();
  unlink(logPath_.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(configHome_, ignored);
}

void VemoProcess::Start(const std::vector<std::string>& environmentChanges,
                        const std::vector<std::string>& arguments) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> changes = environmentChanges;
  for (const std::string& fallback : {std::string("QT_QPA_PLATFORM=xcb"), "XDG_CONFIG_HOME=" + configHome_}) {
    const bool given = std::any_of(changes.begin(), changes.end(),
                                   [&](const std::string& change) { return nameOf(change) == nameOf(fallback); });
    if (!given) changes.push_back(fallback);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = nameOf(*entry);
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& change) { return nameOf(change) == name; });
    if (!changed) environment.emplace_back(*entry);
  }
  // A later change of the same name wins (the caller's over the default platform plugin).
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const bool overridden = std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, changes.end(),
                                        [&](const std::string& later) { return nameOf(later) == nameOf(changes[i]); });
    if (!overridden && changes[i].find('=') != std::string::npos) environment.push_back(changes[i]);
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args{executable_};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, executable_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + executable_ + ": " + std::strerror(error));
  }
  status_.reset();
}

bool VemoProcess::Running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = status;
    return false;
  }
  return done == 0;
}

std::optional<int> VemoProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (!WaitFor(timeout, [this] { return !Running(); })) return std::nullopt;
  return status_;
}

void VemoProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (WaitForExit(grace)) return;
  kill(pid_, SIGKILL);
  WaitForExit(std::chrono::seconds(5));
}

std::string VemoProcess::Log() const {
  std::ifstream file(logPath_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace vemo::test
