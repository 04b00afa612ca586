// SPDX-License-Identifier: GPL-3.0-or-later
// The window takes in the key output's news when its descriptor becomes readable, follows the
// descriptor when the output changes it (a reconnection), and reads nothing while none arrives.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include "app/key_output_news.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

// An output whose news arrive through a pipe the test writes to.
class NewsOutput : public KeyOutput {
 public:
  NewsOutput() { Pipe(); }
  ~NewsOutput() override { Close(); }
  bool Send(VirtualKey, KeyAction) override { return true; }
  bool Working() const override { return true; }
  std::string Name() const override { return "news"; }
  std::string LastError() const override { return {}; }
  int NewsNotice() const override { return fds_[0]; }
  void TakeNews() override {
    char byte = 0;
    if (read(fds_[0], &byte, 1) == 1) ++taken;
  }
  void Arrive() { ASSERT_EQ(write(fds_[1], "n", 1), 1); }
  // Another descriptor, as after a reconnection: the old one is closed.
  void Reconnect() {
    const int old[2] = {fds_[0], fds_[1]};
    Pipe();
    close(old[0]);
    close(old[1]);
  }
  int taken = 0;

 private:
  void Pipe() { ASSERT_EQ(pipe(fds_), 0); }
  void Close() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

// Runs the event loop as the application does (it waits when there is nothing to do) until
// `done`, at most `ms`.
template <class Done>
bool RunUntil(Done done, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(10);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

TEST(KeyOutputNews, NewsAreTakenAsTheyArriveAlsoOnTheDescriptorOfAReconnection) {
  test::EnsureApplication();
  NewsOutput output;
  const KeyOutputNews news(output);
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(output.taken, 0);
  output.Arrive();
  ASSERT_TRUE(RunUntil([&] { return output.taken == 1; }, 2000));

  output.Reconnect();
  RunUntil([] { return false; }, 50);  // the loop looks at the descriptor again before it waits
  output.Arrive();
  ASSERT_TRUE(RunUntil([&] { return output.taken == 2; }, 2000));
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(output.taken, 2);
}

}  // namespace
}  // namespace vemo
