// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher that lifts XTest keys when their owner is killed, against a real X server (Xvfb
// from scripts/with-test-servers). The owner is a child process of the test that holds keys
// through the XTest output and is then killed with SIGKILL, as nothing in-process can help.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keys/x11_key_guard.h"
#include "platform/keys/xtest_key_output.h"
#include "support/x11/x11_key_recorder.h"

namespace vemo {
namespace {

using namespace std::chrono_literals;
using test::X11KeyRecorder;

// Waits up to `timeout` for the child `pid` to end; its wait status, or -1.
int WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// Orphans of the test's children (the watcher, once its owner is killed) become the test's
// children, so that it can see them end.
class AdoptOrphans {
 public:
  AdoptOrphans() { ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class X11KeyGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && display[0] != '\0')
        << "needs an X server: run under scripts/with-test-servers";
  }
};

TEST_F(X11KeyGuardTest, WhatAKilledOwnerHeldIsLiftedAndTheWatcherEnds) {
  AdoptOrphans adopt;
  ASSERT_TRUE(adopt.ok());
  X11KeyRecorder recorder;
  const test::KeyRepeat before = test::ServerKeyRepeat();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // The owner, as vemo: a guard first, then the output; two keys down, and the release of
    // one still in the output's buffer when the end comes. It waits there to be killed.
    close(report[0]);
    auto guard = X11KeyGuard::Start();
    pid_t watcher = -1;
    if (guard) {
      XTestKeyOutput output({}, guard.get());
      if (output.Send('A', KeyAction::Press) && output.Send('B', KeyAction::Press)) {
        output.BeginBatch();
        output.Send('B', KeyAction::Release);
        watcher = guard->WatcherPid();
      }
      [[maybe_unused]] const ssize_t written = write(report[1], &watcher, sizeof watcher);
      for (;;) pause();
    }
    _exit(1);
  }
  close(report[1]);
  pid_t watcher = -1;
  pollfd wait{report[0], POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10'000), 1);
  ASSERT_EQ(read(report[0], &watcher, sizeof watcher), static_cast<ssize_t>(sizeof watcher));
  close(report[0]);
  ASSERT_GT(watcher, 0) << "the owner could not start its guard or hold its keys";
  // Killed once the server has the keys down: the server may drop what a killed client wrote
  // last.
  const bool pressed = recorder.WaitForKeys(2, 5s);
  kill(owner, SIGKILL);
  const int ownerStatus = WaitForChild(owner, 10s);
  ASSERT_TRUE(pressed) << recorder.Text();
  ASSERT_TRUE(WIFSIGNALED(ownerStatus) && WTERMSIG(ownerStatus) == SIGKILL);
  ASSERT_TRUE(recorder.WaitForKeys(4, 5s)) << recorder.Text();
  recorder.Listen(200ms);
  EXPECT_EQ(recorder.Text(), "+a +b -a -b");
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
  EXPECT_EQ(test::ServerKeyRepeat().keys, before.keys);  // A and B repeat again

  const int watcherStatus = WaitForChild(watcher, 5s);
  EXPECT_TRUE(WIFEXITED(watcherStatus) && WEXITSTATUS(watcherStatus) == 0) << watcherStatus;
}

TEST_F(X11KeyGuardTest, AfterAGoodbyeTheWatcherTouchesNothingAndHoldsNoDescriptorOfItsOwner) {
  X11KeyRecorder recorder;
  int inherited[2];
  ASSERT_EQ(pipe(inherited), 0);
  pid_t watcher = -1;
  {
    std::string why;
    const auto guard = X11KeyGuard::Start(&why);
    ASSERT_TRUE(guard) << why;
    watcher = guard->WatcherPid();
    // Had the watcher kept its copy of the write end, the reader would not see the end.
    close(inherited[1]);
    pollfd wait{inherited[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5'000), 1);
    char byte = 0;
    EXPECT_EQ(read(inherited[0], &byte, 1), 0);
    close(inherited[0]);

    KeycodeSet down;
    down.set(38);
    guard->Hold(std::getenv("DISPLAY"), down, down);
  }
  EXPECT_NE(kill(watcher, 0), 0) << "the watcher outlived its goodbye";
  recorder.Listen(300ms);
  EXPECT_EQ(recorder.Text(), "");
}

}  // namespace
}  // namespace vemo
