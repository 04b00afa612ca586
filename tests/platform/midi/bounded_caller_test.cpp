// SPDX-License-Identifier: GPL-3.0-or-later
// The worker that keeps a hung MIDI service from blocking its caller: calls run in order, a
// call that overruns makes the service count as hung without queuing more waits, and the
// caller can go away while a call still hangs.

#include "platform/midi/bounded_caller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vemo {
namespace {

using namespace std::chrono_literals;

// A call that blocks like a request to a stopped server, until Answer().
class StoppedServer {
 public:
  std::function<void()> Request() {
    return [answer = answer_] { answer.wait(); };
  }
  void Answer() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> answer_ = promise_.get_future().share();
};

template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(BoundedCaller, RunsCallsInTheOrderGivenAndWaitsForThem) {
  BoundedCaller calls(5s);
  auto order = std::make_shared<std::vector<int>>();
  calls.Post([order] { order->push_back(1); });
  calls.Post([order] { order->push_back(2); });
  ASSERT_TRUE(calls.Run([order] { order->push_back(3); }));
  EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(calls.Hung());
}

TEST(BoundedCaller, AnOverrunCountsAsHungUntilTheServiceAnswersAndRefusesMoreWaitsMeanwhile) {
  BoundedCaller calls(100ms);
  StoppedServer server;
  auto ran = std::make_shared<std::vector<int>>();
  auto mutex = std::make_shared<std::mutex>();
  auto note = [ran, mutex](int call) {
    return [=] {
      const std::lock_guard<std::mutex> lock(*mutex);
      ran->push_back(call);
    };
  };

  EXPECT_FALSE(calls.Run(server.Request()));
  EXPECT_TRUE(calls.Hung());
  EXPECT_FALSE(calls.Run(note(1))) << "refused at once, and not run";
  calls.Post(note(2));  // a close queued behind the hung request
  EXPECT_FALSE(calls.WaitUntilDone());

  server.Answer();
  EXPECT_TRUE(Eventually([&] { return !calls.Hung(); }));
  EXPECT_TRUE(calls.Run(note(3)));
  const std::lock_guard<std::mutex> lock(*mutex);
  EXPECT_EQ(*ran, (std::vector<int>{2, 3}));
}

TEST(BoundedCaller, ItsOwnerCanGoWhileACallHangsAndWhatIsQueuedStillRunsAfterwards) {
  StoppedServer server;
  auto closed = std::make_shared<std::atomic<bool>>(false);
  {
    BoundedCaller calls(50ms);
    EXPECT_FALSE(calls.Run(server.Request()));
    calls.Post([closed] { closed->store(true); });
  }  // must not wait for the server
  EXPECT_FALSE(closed->load());
  server.Answer();
  EXPECT_TRUE(Eventually([&] { return closed->load(); }));
}

}  // namespace
}  // namespace vemo
