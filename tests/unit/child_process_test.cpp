// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' one way to run a program beside them: what the program sees of the environment,
// how it ends (on its own, on SIGTERM, on SIGKILL when it ignores SIGTERM), and that nothing
// outlives the object.
#include "support/process/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

class ChildProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { unlink(output_.c_str()); }

  ChildProcess::Options ToOutput(std::vector<std::string> environment = {}) {
    ChildProcess::Options options;
    options.environment = std::move(environment);
    options.output = output_;
    return options;
  }
  std::string Output() const {
    std::ifstream file(output_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  bool WaitForOutput(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::string output_ = "/tmp/vemo-child-process-test-" + std::to_string(getpid()) + ".log";
};

TEST_F(ChildProcessTest, TheProgramSeesTheTestsEnvironmentWithTheChangesTheLaterOneWinning) {
  setenv("VEMO_CHILD_KEPT", "kept", 1);
  setenv("VEMO_CHILD_REMOVED", "there", 1);
  ChildProcess child({"sh", "-c", "echo \"$VEMO_CHILD_KEPT|${VEMO_CHILD_REMOVED-unset}|$VEMO_CHILD_SET|$VEMO_CHILD_TWICE\""},
                     ToOutput({"VEMO_CHILD_REMOVED", "VEMO_CHILD_SET=set", "VEMO_CHILD_TWICE=first",
                               "VEMO_CHILD_TWICE=second"}));
  const auto status = child.Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(Output(), "kept|unset|set|second\n");
  unsetenv("VEMO_CHILD_KEPT");
  unsetenv("VEMO_CHILD_REMOVED");
}

TEST_F(ChildProcessTest, AWaitIsBoundedAndGivesTheExitStatus) {
  ChildProcess sleeper({"sleep", "30"});
  EXPECT_EQ(sleeper.Wait(50ms), std::nullopt);
  EXPECT_TRUE(sleeper.Running());

  ChildProcess exiting({"sh", "-c", "exit 3"});
  const auto status = exiting.Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);
  EXPECT_FALSE(exiting.Running());
  EXPECT_EQ(exiting.Stop(), status) << "stopping an ended program changes nothing";
}

TEST_F(ChildProcessTest, StopEndsAProgramWithSigtermAndOneThatIgnoresItWithSigkill) {
  ChildProcess cooperative({"sleep", "30"});
  auto status = cooperative.Stop();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);

  ChildProcess stubborn({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, ToOutput());
  ASSERT_TRUE(WaitForOutput("ready"));
  status = stubborn.Stop(200ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_FALSE(stubborn.Running());
}

TEST_F(ChildProcessTest, NothingOutlivesTheObjectAndAProgramThatCannotStartSaysWhy) {
  pid_t pid = -1;
  {
    ChildProcess sleeper({"sleep", "30"});
    pid = sleeper.Pid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_EQ(kill(pid, 0), -1) << "the program still runs, or was not reaped";

  try {
    ChildProcess missing({"/nonexistent/vemo-program"});
    FAIL() << "started a program that does not exist";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/vemo-program"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace vemo::test
