// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher that lifts XTest keys when their owner is killed, against a real X server (Xvfb
// from scripts/with-test-servers). The owner is a child process of the test that holds keys
// through the XTest output and is then killed with SIGKILL, as nothing in-process can help.

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keys/key_output_factory.h"
#include "platform/keys/x11_key_guard.h"
#include "platform/keys/x11_key_record.h"
#include "platform/keys/xtest_key_output.h"
#include "support/x11/x11_key_recorder.h"

// After gtest and our headers: Xlib's macros must not reach them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// A runtime folder of the test's own, set as XDG_RUNTIME_DIR while it lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = "/tmp/vemo-keyguard-test-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  std::string path_, old_;
  bool hadOld_ = false;
};

// A child process as vemo: a guard, then the output; runs `keys` on the output, tells the
// test the watcher's id and waits to be killed.
template <class Keys>
pid_t StartOwner(const Keys& keys, pid_t& watcher) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t owner = fork();
  if (owner == 0) {
    close(report[0]);
    auto guard = X11KeyGuard::Start();
    pid_t id = -1;
    if (guard) {
      XTestKeyOutput output({}, guard.get());
      if (keys(output)) id = guard->WatcherPid();
      [[maybe_unused]] const ssize_t written = write(report[1], &id, sizeof id);
      for (;;) pause();
    }
    _exit(1);
  }
  close(report[1]);
  watcher = -1;
  pollfd wait{report[0], POLLIN, 0};
  if (owner > 0 && poll(&wait, 1, 10'000) == 1) {
    [[maybe_unused]] const ssize_t got = read(report[0], &watcher, sizeof watcher);
  }
  close(report[0]);
  return owner;
}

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


// A key the owner pressed and released, and that another program (xdotool, a second XTest
// client) holds when the owner is killed, stays down: it is not the owner's any more.
TEST_F(X11KeyGuardTest, AKeyReleasedAndThenHeldByAnotherProgramIsNotLifted) {
  AdoptOrphans adopt;
  ASSERT_TRUE(adopt.ok());
  X11KeyRecorder recorder;
  pid_t watcher = -1;
  const pid_t owner = StartOwner(
      [](XTestKeyOutput& output) { return output.Send('A', KeyAction::Press) && output.Send('A', KeyAction::Release); },
      watcher);
  ASSERT_GT(owner, 0);
  ASSERT_GT(watcher, 0) << "the owner could not start its guard or type its key";
  ASSERT_TRUE(recorder.WaitForKeys(2, 5s)) << recorder.Text();

  Display* other = test::OpenOrThrow();
  const KeyCode a = XKeysymToKeycode(other, XK_a);
  XTestFakeKeyEvent(other, a, True, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(recorder.WaitForKeys(3, 5s)) << recorder.Text();
  kill(owner, SIGKILL);
  WaitForChild(owner, 10s);
  const int watcherStatus = WaitForChild(watcher, 5s);
  recorder.Listen(300ms);
  const std::vector<unsigned> down = test::KeysDown();
  XTestFakeKeyEvent(other, a, False, CurrentTime);
  XSync(other, False);
  XCloseDisplay(other);

  EXPECT_TRUE(WIFEXITED(watcherStatus)) << watcherStatus;
  EXPECT_EQ(recorder.Text(), "+a -a +a");
  EXPECT_EQ(down, std::vector<unsigned>{a});
}

// The owner and its watcher killed together (a cgroup kill, `pkill -9`): the record they leave
// lets the next start lift the owner's keys and give them their repeat back; a key that is up
// by then is not touched, and the record is gone afterwards.
TEST_F(X11KeyGuardTest, WhatAnOwnerAndItsWatcherKilledTogetherHeldIsLiftedByTheNextStart) {
  AdoptOrphans adopt;
  ASSERT_TRUE(adopt.ok());
  RuntimeFolder folder;
  ASSERT_FALSE(folder.path().empty());
  X11KeyRecorder recorder;
  const test::KeyRepeat before = test::ServerKeyRepeat();
  pid_t watcher = -1;
  const pid_t owner = StartOwner(
      [](XTestKeyOutput& output) { return output.Send('A', KeyAction::Press) && output.Send('B', KeyAction::Press); },
      watcher);
  ASSERT_GT(owner, 0);
  ASSERT_GT(watcher, 0) << "the owner could not start its guard or hold its keys";
  ASSERT_TRUE(recorder.WaitForKeys(2, 5s)) << recorder.Text();
  kill(owner, SIGSTOP);
  kill(watcher, SIGKILL);
  kill(owner, SIGKILL);
  WaitForChild(watcher, 10s);
  WaitForChild(owner, 10s);
  ASSERT_EQ(test::KeysDown().size(), 2u) << "nobody may have lifted them yet";
  ASSERT_NE(test::ServerKeyRepeat().keys, before.keys);
  ASSERT_EQ(folder.Files(), std::vector<std::string>{"vemo-keys-" + std::to_string(owner)});

  // B goes up meanwhile (the user, another program): not the next start's business any more.
  Display* other = test::OpenOrThrow();
  XTestFakeKeyEvent(other, XKeysymToKeycode(other, XK_b), False, CurrentTime);
  XSync(other, False);
  XCloseDisplay(other);
  ASSERT_TRUE(recorder.WaitForKeys(3, 5s)) << recorder.Text();

  {
    const auto next = X11KeyGuard::Start();
    ASSERT_TRUE(next);
    EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
    EXPECT_EQ(test::ServerKeyRepeat().keys, before.keys);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"vemo-keys-" + std::to_string(getpid())});
  }
  recorder.Listen(200ms);
  EXPECT_EQ(recorder.Text(), "+a +b -b -a");
  EXPECT_EQ(folder.Files(), std::vector<std::string>{});  // a clean end leaves no record
}

// A record whose owner still runs (it holds the record's lock) is left alone by another start.
TEST_F(X11KeyGuardTest, ARecordOfAVemoThatStillRunsIsLeftAlone) {
  RuntimeFolder folder;
  X11KeyRecorder recorder;
  std::string why;
  const auto running = X11KeyRecord::Create(folder.path(), 1, &why);
  ASSERT_TRUE(running) << why;
  Display* other = test::OpenOrThrow();
  const KeyCode a = XKeysymToKeycode(other, XK_a);
  KeycodeSet held;
  held.set(a);
  ASSERT_TRUE(running->Write(std::getenv("DISPLAY"), held, {}));
  XTestFakeKeyEvent(other, a, True, CurrentTime);
  XSync(other, False);
  EXPECT_EQ(LiftAbandonedKeyRecords(folder.path()), 0);
  recorder.Listen(200ms);
  EXPECT_EQ(recorder.Text(), "+a");
  XTestFakeKeyEvent(other, a, False, CurrentTime);
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"vemo-keys-1"});
}

// A release sent in a batch leaves the record once the server has it, without a round trip on
// the key's way: the output's news (what the window reads when its descriptor becomes
// readable) brings the server's word. Until then the key still counts as held.
TEST_F(X11KeyGuardTest, AReleaseInABatchLeavesTheRecordWithTheOutputsNews) {
  RuntimeFolder folder;
  ASSERT_FALSE(folder.path().empty());
  X11KeyRecorder recorder;
  std::string why;
  const auto guard = X11KeyGuard::Start(&why);
  ASSERT_TRUE(guard) << why;
  ASSERT_FALSE(guard->RecordPath().empty());
  Display* display = test::OpenOrThrow();
  const unsigned a = XKeysymToKeycode(display, XK_a);
  XCloseDisplay(display);
  // The keycodes down, as the record says now (after its 8-byte tag).
  auto recordedDown = [&] {
    char bytes[8 + kKeycodeSetBytes] = {};
    std::FILE* file = std::fopen(guard->RecordPath().c_str(), "rb");
    if (file == nullptr) return KeycodeSet{};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return got == sizeof bytes ? GetKeycodeSet(bytes + 8) : KeycodeSet{};
  };
  {
    XTestKeyOutput output({}, guard.get());
    ASSERT_TRUE(output.Working()) << output.LastError();
    ASSERT_GE(output.NewsNotice(), 0);
    output.BeginBatch();
    ASSERT_TRUE(output.Send('A', KeyAction::Press));
    output.EndBatch();
    EXPECT_TRUE(recordedDown().test(a)) << "told before the key went down";
    ASSERT_TRUE(recorder.WaitForKeys(1, 5s)) << recorder.Text();
    output.BeginBatch();
    ASSERT_TRUE(output.Send('A', KeyAction::Release));
    output.EndBatch();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recordedDown().test(a) && std::chrono::steady_clock::now() < deadline) {
      pollfd news{output.NewsNotice(), POLLIN, 0};
      if (poll(&news, 1, 100) == 1) output.TakeNews();
    }
    EXPECT_FALSE(recordedDown().test(a)) << "the server's word that A is up never came";
    ASSERT_TRUE(recorder.WaitForKeys(2, 5s)) << recorder.Text();
  }
  EXPECT_EQ(recorder.Text(), "+a -a");
}

// A runtime folder that cannot hold the record: the guard still runs (it lifts for a killed
// vemo) and says, in the window's words, what it cannot do, which the status line shows.
TEST_F(X11KeyGuardTest, WithoutARecordTheGuardRunsAndSaysWhatItCannotDo) {
  RuntimeFolder folder;
  const std::string notAFolder = folder.path() + "/a-file";
  std::ofstream(notAFolder) << "x";
  setenv("XDG_RUNTIME_DIR", notAFolder.c_str(), 1);  // the folder's destructor puts it back
  Result started;
  const std::unique_ptr<KeyOutputGuard> guard = StartKeyOutputGuard(&started);
  ASSERT_TRUE(guard) << started.Reason();
  EXPECT_TRUE(started.Succeeded());
  const std::string problem = guard->Problem();
  EXPECT_NE(problem.find("无法记录按住的键"), std::string::npos) << problem;
  EXPECT_NE(problem.find(notAFolder + "/vemo-keys-"), std::string::npos) << problem;
  EXPECT_NE(problem.find(std::strerror(ENOTDIR)), std::string::npos) << problem;

  setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  const std::unique_ptr<KeyOutputGuard> recorded = StartKeyOutputGuard(&started);
  ASSERT_TRUE(recorded) << started.Reason();
  EXPECT_EQ(recorded->Problem(), "");
}

}  // namespace
}  // namespace vemo
