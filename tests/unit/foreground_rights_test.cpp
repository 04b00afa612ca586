// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the window in front drops vemo's keystrokes for lack of rights, decided from what a
// stand-in for Windows' process queries reports.

#include "platform/rights/foreground_rights.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

class FakeProcessRights final : public ProcessRightsQuery {
 public:
  std::optional<std::uint32_t> own = kMediumIntegrity;
  ForegroundProcess front;

  std::optional<std::uint32_t> OwnIntegrity() override { return own; }
  ForegroundProcess Foreground() override { return front; }
};

ForegroundProcess Window(std::optional<std::uint32_t> integrity, bool own = false) {
  ForegroundProcess front;
  front.exists = true;
  front.own = own;
  front.integrity = integrity;
  front.title = "Game";
  return front;
}

TEST(JudgeForeground, OnlyAWindowWithMoreRightsThanOursRefusesKeys) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> own;
    std::optional<std::uint32_t> front;
    bool refuses;
  };
  const Case cases[] = {
      {"same level", kMediumIntegrity, kMediumIntegrity, false},
      {"lower level (a sandboxed browser)", kMediumIntegrity, kLowIntegrity, false},
      {"game run as administrator", kMediumIntegrity, kHighIntegrity, true},
      {"a service's window", kMediumIntegrity, kSystemIntegrity, true},
      {"vemo as administrator, game as administrator", kHighIntegrity, kHighIntegrity, false},
      {"vemo as administrator, ordinary program", kHighIntegrity, kMediumIntegrity, false},
      {"a process that will not say: it has more rights", kMediumIntegrity, std::nullopt, true},
      {"nothing ranks above system", kSystemIntegrity, std::nullopt, false},
      {"our own level unknown: no guess", std::nullopt, kHighIntegrity, false},
      {"a level between the named ones", kMediumIntegrity, kMediumIntegrity + 0x100, true},
  };
  for (const Case& c : cases) {
    FakeProcessRights rights;
    rights.own = c.own;
    rights.front = Window(c.front);
    const ForegroundVerdict verdict = JudgeForeground(rights, {});
    EXPECT_EQ(verdict.refusesKeys, c.refuses) << c.what;
    EXPECT_EQ(verdict.title, c.refuses ? "Game" : "") << c.what;
  }
}

TEST(JudgeForeground, OurOwnWindowOrNoWindowInFrontKeepsTheLastVerdict) {
  FakeProcessRights rights;
  rights.front = Window(kHighIntegrity);
  const ForegroundVerdict refused = JudgeForeground(rights, {});
  ASSERT_TRUE(refused.refusesKeys);

  // The user brings vemo to the front to read why the game gets no keys: the warning stays.
  rights.front = Window(kMediumIntegrity, /*own=*/true);
  EXPECT_EQ(JudgeForeground(rights, refused), refused);
  rights.front = ForegroundProcess{};  // nothing in front (a locked desktop)
  EXPECT_EQ(JudgeForeground(rights, refused), refused);

  // Another program of the user's own level clears it.
  rights.front = Window(kMediumIntegrity);
  EXPECT_EQ(JudgeForeground(rights, refused), ForegroundVerdict{});
}

}  // namespace
}  // namespace vemo
