// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard_text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "e2e_helpers.h"

extern char** environ;

namespace vemo::test {

ClipboardText::ClipboardText(const std::string& utf8)
    : path_("/tmp/vemo-clipboard-" + std::to_string(getpid()) + ".txt") {
  {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    if (!file) throw std::runtime_error("cannot write " + path_);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string program = "xclip";
  std::string quiet = "-quiet";  // in the foreground: the PID is the one serving
  std::string selection = "-selection";
  std::string clipboard = "clipboard";
  std::string in = "-i";
  char* argv[] = {program.data(), quiet.data(), selection.data(), clipboard.data(), in.data(), path_.data(), nullptr};
  const int error = posix_spawnp(&pid_, "xclip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    unlink(path_.c_str());
    throw std::runtime_error(std::string("cannot start xclip (scripts/deps installs it): ") + std::strerror(error));
  }
  const bool serving = WaitFor(std::chrono::seconds(10), [] {
    return RunCommand("xclip -o -selection clipboard -t TARGETS 2>/dev/null").find("UTF8_STRING") != std::string::npos;
  });
  if (!serving) {
    Stop();
    throw std::runtime_error("xclip does not serve the clipboard");
  }
}

ClipboardText::~ClipboardText() { Stop(); }

void ClipboardText::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const pid_t pid = pid_;
    if (!WaitFor(std::chrono::seconds(5), [pid] { return waitpid(pid, nullptr, WNOHANG) != 0; })) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid_ = -1;
  }
  unlink(path_.c_str());
}

}  // namespace vemo::test
