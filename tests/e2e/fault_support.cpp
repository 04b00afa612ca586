// SPDX-License-Identifier: GPL-3.0-or-later
#include "fault_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vemo::test {

namespace {

using Clock = std::chrono::steady_clock;

bool DisplayTaken(int number) {
  const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  return access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0;
}

pid_t SpawnXvfb(const std::string& name) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  std::string program = "Xvfb";
  std::string display = name;
  std::string screenFlag = "-screen";
  std::string screen = "0";
  std::string geometry = "1280x800x24";
  std::string noTcp = "-nolisten";
  std::string tcp = "tcp";
  // Without it the server resets when our probe disconnects, and refuses whoever comes next.
  std::string noReset = "-noreset";
  char* argv[] = {program.data(), display.data(), screenFlag.data(), screen.data(), geometry.data(),
                  noTcp.data(),   tcp.data(),     noReset.data(),    nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "Xvfb", &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  return error == 0 ? pid : -1;
}

bool Ended(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

bool Answers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace

OwnXServer::OwnXServer() {
  // Another run may take a number between our look and Xvfb's; the server then ends at once
  // and the next number is tried.
  for (int number = 140; number < 200; ++number) {
    if (DisplayTaken(number)) continue;
    const std::string name = ":" + std::to_string(number);
    const pid_t pid = SpawnXvfb(name);
    if (pid < 0) throw std::runtime_error("cannot run Xvfb (Debian package xvfb)");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool up = false;
    bool ended = false;
    while (!up && !ended && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ended = Ended(pid);
      up = !ended && Answers(name);
    }
    if (up) {
      pid_ = pid;
      name_ = name;
      return;
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  throw std::runtime_error("no Xvfb of the test's own started on displays :140 to :199");
}

OwnXServer::~OwnXServer() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);  // Xvfb removes its lock file and socket itself
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!Ended(pid_)) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct IconifyRequests::Impl {
  Display* display = nullptr;
  Atom changeState = 0;
  std::set<Window> asked;

  void Read() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == changeState &&
          event.xclient.data.l[0] == IconicState) {
        asked.insert(event.xclient.window);
      }
    }
  }
};

IconifyRequests::IconifyRequests(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) throw std::runtime_error("cannot open the X display " + display);
  impl_->changeState = XInternAtom(impl_->display, "WM_CHANGE_STATE", False);
  // Not SubstructureRedirect: that would make us the window manager. A message sent to the
  // root reaches every client that selects one of its masks; the ICCCM names
  // SubstructureNotify, Qt sends it for StructureNotify.
  XSelectInput(impl_->display, DefaultRootWindow(impl_->display), StructureNotifyMask | SubstructureNotifyMask);
  XSync(impl_->display, False);
}

IconifyRequests::~IconifyRequests() { XCloseDisplay(impl_->display); }

bool IconifyRequests::WaitFor(unsigned long window, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    impl_->Read();
    if (impl_->asked.count(window) != 0) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{ConnectionNumber(impl_->display), POLLIN, 0};
    poll(&wait, 1, static_cast<int>(left));
  }
}

AutoRepeatOff::AutoRepeatOff() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X server: run the test under scripts/with-test-servers");
  XAutoRepeatOff(display);
  XSync(display, False);
  display_ = display;
}

AutoRepeatOff::~AutoRepeatOff() {
  auto* display = static_cast<Display*>(display_);
  XAutoRepeatOn(display);
  XCloseDisplay(display);
}

}  // namespace vemo::test
