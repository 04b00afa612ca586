// SPDX-License-Identifier: GPL-3.0-or-later
// The watch on the key guard: a watcher that ends is replaced, and while that fails the status
// line says what is at stake, until a later attempt succeeds.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/key_guard_watch.h"
#include "app/status_line.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

// A guard whose "watcher" is the far end of a socket pair the test holds; the first `failures`
// replacements fail.
class ScriptedGuard : public KeyOutputGuard {
 public:
  explicit ScriptedGuard(int failures) : failures_(failures) { Pair(); }
  ~ScriptedGuard() override {
    close(ours_);
    close(watcher_);
  }
  int EndedNotice() const override { return ours_; }
  bool Replace(std::string* why) override {
    ++attempts_;
    if (attempts_ <= failures_) {
      *why = "Resource temporarily unavailable";
      return false;
    }
    close(ours_);
    close(watcher_);
    Pair();
    return true;
  }
  void EndWatcher() {
    close(watcher_);
    watcher_ = -1;
  }
  int attempts() const { return attempts_; }

 private:
  void Pair() {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    ours_ = fds[0];
    watcher_ = fds[1];
  }
  int failures_;
  int attempts_ = 0;
  int ours_ = -1, watcher_ = -1;
};

constexpr int kWaitMs = 4 * KeyGuardWatch::kRetryMs;

TEST(KeyGuardWatch, AnEndedWatcherIsReplacedAndTheStatusLineSaysSoUntilItIs) {
  test::EnsureApplication();
  ScriptedGuard guard(1);
  KeyGuardWatch watch(&guard);
  int changes = 0;
  QObject::connect(&watch, &KeyGuardWatch::ProblemChanged, [&] { ++changes; });
  QTest::qWait(50);
  EXPECT_EQ(guard.attempts(), 0);  // a watcher that runs is left alone
  EXPECT_TRUE(watch.Problem().isEmpty());

  guard.EndWatcher();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Problem().isEmpty(); }, kWaitMs));
  EXPECT_EQ(watch.Problem(), KeyGuardProblemText("Resource temporarily unavailable"));
  StatusFacts facts;
  facts.keyGuardProblem = watch.Problem();
  EXPECT_TRUE(StatusLineParts(facts).contains(watch.Problem()));
  EXPECT_TRUE(StatusLineText(facts).contains(QStringLiteral("按住的键不会松开")));

  // The next attempt succeeds: the line is clear again, and the new watcher is watched.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.Problem().isEmpty(); }, kWaitMs));
  EXPECT_EQ(guard.attempts(), 2);
  EXPECT_EQ(changes, 2);
  guard.EndWatcher();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.attempts() == 3; }, kWaitMs));
  QTest::qWait(50);
  EXPECT_TRUE(watch.Problem().isEmpty());
  EXPECT_EQ(guard.attempts(), 3);
}

TEST(KeyGuardWatch, NoGuardOrOneWithoutAWatcherIsNoProblem) {
  test::EnsureApplication();
  KeyGuardWatch none(nullptr);
  KeyOutputGuard withoutWatcher;
  KeyGuardWatch other(&withoutWatcher);
  QTest::qWait(50);
  EXPECT_TRUE(none.Problem().isEmpty());
  EXPECT_TRUE(other.Problem().isEmpty());
}

// A guard that could not start, or one that runs without a record, is said at once, and what
// a guard cannot do is said again after its watcher was replaced.
TEST(KeyGuardWatch, SaysWhyNoGuardStartedAndWhatARunningGuardCannotDo) {
  test::EnsureApplication();
  const QString cannotStart = QStringLiteral("无法启动按键守护进程：请重新启动 vemo（Cannot allocate memory）");
  KeyGuardWatch none(nullptr, cannotStart);
  EXPECT_EQ(none.Problem(), cannotStart);
  StatusFacts facts;
  facts.keyGuardProblem = none.Problem();
  EXPECT_TRUE(StatusLineParts(facts).contains(cannotStart));

  class WithoutRecord : public ScriptedGuard {
   public:
    WithoutRecord() : ScriptedGuard(0) {}
    std::string Problem() const override { return "无法记录按住的键"; }
  } guard;
  KeyGuardWatch watch(&guard, cannotStart);  // a guard that runs: the start's words do not apply
  EXPECT_EQ(watch.Problem(), QStringLiteral("无法记录按住的键"));
  guard.EndWatcher();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.attempts() == 1; }, kWaitMs));
  QTest::qWait(50);
  EXPECT_EQ(watch.Problem(), QStringLiteral("无法记录按住的键"));
}

}  // namespace
}  // namespace vemo
