// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CRC-64/WE (polynomial 0x42F0E1EBA9EA3693, init and final XOR all ones, not reflected) and
// the text hash the keyed collection is built on. One CRC table per process, built on first
// use and shared read-only by every thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vemo {

inline constexpr std::uint64_t kCrc64Poly = 0x42F0E1EBA9EA3693ULL;
inline constexpr std::uint64_t kCrc64Init = 0xFFFFFFFFFFFFFFFFULL;

// One CRC computation; lives on the caller's stack and needs no heap memory.
struct TCrc64 {
  std::uint64_t value = 0;                 // running value
  const std::uint64_t* table = nullptr;    // the shared table (256 entries)
  std::uint64_t initValue = 0;

  // Builds the shared table for poly on first use. Every caller passes kCrc64Poly; another
  // polynomial once the table exists breaks the contract (EAssertionFailed).
  void Init(std::uint64_t poly, std::uint64_t init);
  void Reset() { value = initValue; }
  void Update(const void* data, std::size_t size);
  // Each code unit as its two bytes, low byte first; A-Z folded to a-z when lowerAscii.
  void UpdateText(std::u16string_view text, bool lowerAscii);
  std::uint64_t Final() const { return value ^ 0xFFFFFFFFFFFFFFFFULL; }
};

// CRC-64/WE of size bytes; 0 for no bytes, without touching the table.
std::uint64_t Crc64(const void* data, std::size_t size);

// CRC-64/WE of the text's UTF-16LE bytes, ASCII-lower-cased first when ignoreCase. The empty
// text hashes to 0. Held signed, as the collection stores it.
std::int64_t StringHash64(std::u16string_view text, bool ignoreCase);

// A block of size uninitialised bytes, released at program end with every other block handed
// out here. Not thread-safe on its own: its one caller holds the table lock.
void* AllocBlock(std::uint16_t size);

// The shared table once it has been published, else nullptr (it is never built here).
const std::uint64_t* Crc64TableIfBuilt();

}  // namespace vemo
