// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/qz_hash.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "core/qz_utils.h"

namespace vemo {

namespace {

// Readers outside the lock see either no table or the complete one: the pointer is stored
// with release only after all 256 entries are written, and loaded with acquire.
std::atomic<const std::uint64_t*> gTable{nullptr};
std::uint64_t gTablePoly = 0;  // written before the release store, read after an acquire load
std::mutex gTableLock;         // guards the building of the table and the block registry

// Blocks handed out by AllocBlock, released in order of allocation at program end.
class TBlockRegistry {
 public:
  TBlockRegistry() = default;
  TBlockRegistry(const TBlockRegistry&) = delete;
  TBlockRegistry& operator=(const TBlockRegistry&) = delete;
  ~TBlockRegistry() {
    // The table lives in one of these blocks: unpublish it before its memory goes.
    gTable.store(nullptr, std::memory_order_release);
    for (void* block : blocks_) std::free(block);
    blocks_.clear();
  }

  void* Alloc(std::size_t size) {
    blocks_.reserve(blocks_.size() + 1);  // so that a registered block can never leak
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    blocks_.push_back(block);
    return block;
  }

 private:
  std::vector<void*> blocks_;
};

TBlockRegistry& Registry() {
  // Released at program end, after the main loop; no hash is computed after that.
  static TBlockRegistry registry;
  return registry;
}

const std::uint64_t* BuildTable(std::uint64_t poly) {
  std::lock_guard<std::mutex> lock(gTableLock);
  if (const std::uint64_t* existing = gTable.load(std::memory_order_acquire)) return existing;

  auto* table = static_cast<std::uint64_t*>(AllocBlock(256 * sizeof(std::uint64_t)));
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint64_t v = 0;
    std::uint32_t a = i;
    for (int bit = 0; bit < 8; ++bit) {
      if ((((v >> 56) ^ a) & 0x80u) != 0) {
        v = (v << 1) ^ poly;
      } else {
        v <<= 1;
      }
      a = (a << 1) & 0xFFu;
    }
    table[i] = v;
  }
  gTablePoly = poly;
  gTable.store(table, std::memory_order_release);
  return table;
}

}  // namespace

void* AllocBlock(std::uint16_t size) { return Registry().Alloc(size); }

const std::uint64_t* Crc64TableIfBuilt() { return gTable.load(std::memory_order_acquire); }

void TCrc64::Init(std::uint64_t poly, std::uint64_t init) {
  initValue = init;
  const std::uint64_t* shared = gTable.load(std::memory_order_acquire);
  if (shared == nullptr) shared = BuildTable(poly);
  QzAssert(gTablePoly == poly);
  table = shared;
}

void TCrc64::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t r = value;
  for (std::size_t i = 0; i < size; ++i) {
    r = (r << 8) ^ table[((r >> 56) ^ bytes[i]) & 0xFFu];
  }
  value = r;
}

void TCrc64::UpdateText(std::u16string_view text, bool lowerAscii) {
  std::uint64_t r = value;
  for (char16_t unit : text) {
    if (lowerAscii && unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
    const auto c = static_cast<std::uint32_t>(unit);
    r = (r << 8) ^ table[((r >> 56) ^ c) & 0xFFu];
    r = (r << 8) ^ table[((r >> 56) ^ (c >> 8)) & 0xFFu];
  }
  value = r;
}

std::uint64_t Crc64(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return 0;
  TCrc64 crc;
  crc.Init(kCrc64Poly, kCrc64Init);
  crc.Reset();
  crc.Update(data, size);
  return crc.Final();
}

std::int64_t StringHash64(std::u16string_view text, bool ignoreCase) {
  if (text.empty()) return 0;
  // Folding on the fly gives the CRC of the lower-cased copy without making one.
  TCrc64 crc;
  crc.Init(kCrc64Poly, kCrc64Init);
  crc.Reset();
  crc.UpdateText(text, ignoreCase);
  return static_cast<std::int64_t>(crc.Final());
}

}  // namespace vemo
