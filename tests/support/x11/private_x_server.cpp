// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/x11/private_x_server.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace vemo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Above the fixed numbers of scripts/with-test-servers and scripts/test-windows.
constexpr int kFirstDisplay = 140;
constexpr int kLastDisplay = 199;

bool DisplayTaken(int number) {
  const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  return access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0;
}

bool Answers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace

PrivateXServer::PrivateXServer(std::vector<std::string> extraArguments)
    : extraArguments_(std::move(extraArguments)) {
  // Another run may take a number between our look and Xvfb's; that server then ends at once
  // and the next number is tried.
  for (int number = kFirstDisplay; number <= kLastDisplay; ++number) {
    if (DisplayTaken(number)) continue;
    if (Launch(number)) return;
  }
  throw std::runtime_error("no Xvfb of the test's own started on displays :" +
                           std::to_string(kFirstDisplay) + " to :" + std::to_string(kLastDisplay) +
                           " (Debian package xvfb)");
}

PrivateXServer::~PrivateXServer() { Stop(); }

bool PrivateXServer::Launch(int number) {
  const std::string name = ":" + std::to_string(number);
  // -noreset: otherwise the server resets when our probe disconnects, and refuses whoever
  // comes next.
  std::vector<std::string> args = {"Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                   "-noreset"};
  args.insert(args.end(), extraArguments_.begin(), extraArguments_.end());
  try {
    server_.Start(args);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("cannot run Xvfb (Debian package xvfb)");
  }

  const auto deadline = Clock::now() + std::chrono::seconds(10);
  bool up = false;
  bool ended = false;
  while (!up && !ended && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = !server_.Running();
    up = !ended && Answers(name);
  }
  if (!up) {
    server_.Stop(std::chrono::milliseconds(0));
    return false;
  }
  number_ = number;
  name_ = name;
  return true;
}

void PrivateXServer::Stop() { server_.Stop(); }

bool PrivateXServer::Restart() {
  Stop();
  return Launch(number_);
}

}  // namespace vemo::test
