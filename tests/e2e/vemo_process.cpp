// SPDX-License-Identifier: GPL-3.0-or-later
#include "vemo_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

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
  // The caller's changes come later and win over these.
  ChildProcess::Options options{{"QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + configHome_}, logPath_};
  // A group of its own, as a shell starts a job: a stop signal then stops it wherever the tests
  // run (in a group no shell controls, the kernel drops one).
  options.newGroup = true;
  options.environment.insert(options.environment.end(), environmentChanges.begin(), environmentChanges.end());
  std::vector<std::string> argv{executable_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_.Start(argv, options);
}

bool VemoProcess::Running() { return process_.Running(); }

std::optional<int> VemoProcess::WaitForExit(std::chrono::milliseconds timeout) { return process_.Wait(timeout); }

void VemoProcess::Stop(std::chrono::milliseconds grace) { process_.Stop(grace); }

std::string VemoProcess::Log() const {
  std::ifstream file(logPath_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace vemo::test
