#pragma once
// Keyed collection in insertion order: Add always appends, ValueOf gives the value of the
// first item whose key matches, or the default (empty) value. A lookup scans the 64-bit key
// hashes and confirms a hash match by comparing the key text, so two different keys are never
// taken for one. With IgnoreCase, keys that differ only in A-Z / a-z are one key.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qz_hash.h"
#include "qz_utils.h"

namespace vemo {

template <typename T>
class TqzCollection {
 public:
  static constexpr std::uint8_t IgnoreCase = 4;

  explicit TqzCollection(std::uint8_t options = 0) : FOptions(options) {}

  // Appends value under key; returns its 0-based position (the count before the call).
  std::int32_t Add(T value, std::u16string_view key) {
    QzAssert(FCount < std::numeric_limits<std::int32_t>::max());
    const auto slot = static_cast<std::size_t>(FCount);
    if (slot == FHashes.size()) {
      // All three arrays grow together, by the growth rule, only when full.
      const std::size_t capacity = NextCapacity(FHashes, slot);
      FItems.resize(capacity);
      FKeys.resize(capacity);
      FHashes.resize(capacity);
    }
    FKeys[slot].assign(key);
    FHashes[slot] = StringHash64(key, IgnoresCase());
    FItems[slot] = std::move(value);
    return FCount++;
  }

  // A copy of the first matching item's value, or of the default value.
  T ValueOf(std::u16string_view key) const {
    const T* found = Find(key);
    return found != nullptr ? *found : FDefault;
  }

  // The first matching item's value, or nullptr; no copy, no allocation.
  const T* Find(std::u16string_view key) const {
    const bool fold = IgnoresCase();
    const std::int64_t hash = StringHash64(key, fold);
    const std::int64_t* hashes = FHashes.data();
    for (std::int32_t i = 0; i < FCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (hashes[slot] == hash && SameKey(FKeys[slot], key, fold)) return &FItems[slot];
    }
    return nullptr;
  }

  std::int32_t Count() const { return FCount; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(FHashes.size()); }
  std::uint8_t Options() const { return FOptions; }
  bool IgnoresCase() const { return (FOptions & IgnoreCase) != 0; }
  const T& Default() const { return FDefault; }

  // Item at a 0-based position below Count(), in order of addition.
  const T& ValueAt(std::int32_t index) const {
    QzAssert(index >= 0 && index < FCount);
    return FItems[static_cast<std::size_t>(index)];
  }
  // The key exactly as it was added.
  const std::u16string& KeyAt(std::int32_t index) const {
    QzAssert(index >= 0 && index < FCount);
    return FKeys[static_cast<std::size_t>(index)];
  }
  std::int64_t HashAt(std::int32_t index) const {
    QzAssert(index >= 0 && index < FCount);
    return FHashes[static_cast<std::size_t>(index)];
  }

 private:
  static bool SameKey(const std::u16string& stored, std::u16string_view key, bool fold) {
    if (stored.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (stored[i] != key[i] && !(fold && Fold(stored[i]) == Fold(key[i]))) return false;
    }
    return true;
  }
  static char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  }

  std::uint8_t FOptions;
  std::int32_t FCount = 0;
  // Slots from FCount on belong to no item. The three arrays always have the same length,
  // the capacity.
  std::vector<T> FItems;
  std::vector<std::u16string> FKeys;  // key text: confirms a hash match
  std::vector<std::int64_t> FHashes;  // StringHash64 of the key: the fast filter of a lookup
  T FDefault{};
};

}  // namespace vemo
