// SPDX-License-Identifier: GPL-3.0-or-later
// The shared CRC table, built from two threads at once and read by a third that finds it
// published. Its own executable, so that the table does not exist yet when the test starts;
// the ThreadSanitizer build runs it too.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/qz_hash.h"

namespace vemo {
namespace {

struct Seen {
  const std::uint64_t* table = nullptr;
  std::uint64_t entry255 = 0;
  std::uint64_t check = 0;
  std::int64_t hash = 0;
};

void HashAndRecord(Seen& out) {
  TCrc64 crc;
  crc.Init(kCrc64Poly, kCrc64Init);
  out.table = crc.table;
  out.entry255 = crc.table[255];
  out.check = Crc64("123456789", 9);
  out.hash = StringHash64(u"ABC", true);
}

TEST(CrcTable, EmptyInputNeedsNoTableThenTwoThreadsBuildOne) {
  ASSERT_EQ(Crc64TableIfBuilt(), nullptr) << "this test needs a process of its own";

  EXPECT_EQ(StringHash64(u"", true), 0);
  EXPECT_EQ(StringHash64(u"", false), 0);
  EXPECT_EQ(Crc64(nullptr, 0), 0u);
  EXPECT_EQ(Crc64("x", 0), 0u);
  ASSERT_EQ(Crc64TableIfBuilt(), nullptr) << "hashing no bytes built the table";

  std::array<Seen, 3> seen;
  // A spinning gate rather than std::latch: MinGW's latch can lose a wake-up, and this test
  // also runs as a Windows program.
  std::atomic<int> arrived{0};
  // Relaxed on purpose: the late reader must get the table through the library's own
  // publication, not through an ordering that this test adds.
  std::atomic<bool> built{false};

  auto builder = [&](Seen& out) {
    arrived.fetch_add(1);  // both meet the missing table together
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    HashAndRecord(out);
    built.store(true, std::memory_order_relaxed);
  };
  auto lateReader = [&](Seen& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!built.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    HashAndRecord(out);  // takes the path without the lock
  };
  std::thread first(builder, std::ref(seen[0]));
  std::thread second(builder, std::ref(seen[1]));
  std::thread third(lateReader, std::ref(seen[2]));
  first.join();
  second.join();
  third.join();

  for (const Seen& s : seen) {
    EXPECT_EQ(s.table, Crc64TableIfBuilt());
    EXPECT_EQ(s.entry255, 0x9AFCE626CE85B507ULL);
    EXPECT_EQ(s.check, 0x62EC59E3F1A4F00AULL);
    EXPECT_EQ(static_cast<std::uint64_t>(s.hash), 0xFC99A9AE7DFA5BFCULL);
  }
}

}  // namespace
}  // namespace vemo
