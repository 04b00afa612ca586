// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "core/qz_hash.h"
#include "core/qz_utils.h"

namespace vemo {

template <typename T>
class TqzCollection {
 public:
  static constexpr std::uint8_t IgnoreCase = 4;

  explicit TqzCollection(std::uint8_t options = 0) : options_(options) {}

  // Appends value under key; returns its 0-based position (the count before the call).
  std::int32_t Add(T value, std::u16string_view key) {
    QzAssert(count_ < std::numeric_limits<std::int32_t>::max() &&
             keyChars_.size() + key.size() <= std::numeric_limits<std::uint32_t>::max());
    const auto slot = static_cast<std::size_t>(count_);
    if (slot == hashes_.size()) Grow(NextCapacity(hashes_, slot));
    hashes_[slot] = StringHash64(key, IgnoresCase());
    keyChars_.append(key);
    keyEnds_.push_back(static_cast<std::uint32_t>(keyChars_.size()));
    items_.push_back(std::move(value));
    return count_++;
  }

  // Room for capacity items at once, for a caller that knows how many are coming; Add grows
  // by the growth rule only beyond it. Never shrinks.
  void Reserve(std::int32_t capacity) {
    if (capacity > Capacity()) Grow(static_cast<std::size_t>(capacity));
  }

  // Removes every item but keeps the room, so that refilling costs no allocation.
  void Clear() {
    count_ = 0;
    items_.clear();
    keyChars_.clear();
    keyEnds_.clear();
  }

  // A copy of the first matching item's value, or of the default value.
  T ValueOf(std::u16string_view key) const {
    const T* found = Find(key);
    return found != nullptr ? *found : default_;
  }

  // The first matching item's value, or nullptr; no copy, no allocation.
  const T* Find(std::u16string_view key) const {
    const bool fold = IgnoresCase();
    const std::int64_t hash = StringHash64(key, fold);
    const std::int64_t* hashes = hashes_.data();
    for (std::int32_t i = 0; i < count_; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (hashes[slot] == hash && SameKey(KeyAt(i), key, fold)) return &items_[slot];
    }
    return nullptr;
  }

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(hashes_.size()); }
  std::uint8_t Options() const { return options_; }
  bool IgnoresCase() const { return (options_ & IgnoreCase) != 0; }

  // Item at a 0-based position below Count(), in order of addition.
  const T& ValueAt(std::int32_t index) const {
    QzAssert(index >= 0 && index < count_);
    return items_[static_cast<std::size_t>(index)];
  }
  // The key exactly as it was added.
  std::u16string_view KeyAt(std::int32_t index) const {
    QzAssert(index >= 0 && index < count_);
    const auto slot = static_cast<std::size_t>(index);
    const std::size_t begin = slot == 0 ? 0 : keyEnds_[slot - 1];
    return std::u16string_view(keyChars_).substr(begin, keyEnds_[slot] - begin);
  }

 private:
  // The capacity is the length of hashes_; the per-item arrays get the same room, so an Add
  // within the capacity never reallocates.
  void Grow(std::size_t capacity) {
    hashes_.resize(capacity);
    items_.reserve(capacity);
    keyEnds_.reserve(capacity);
  }

  static bool SameKey(std::u16string_view stored, std::u16string_view key, bool fold) {
    if (stored.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (stored[i] != key[i] && !(fold && Fold(stored[i]) == Fold(key[i]))) return false;
    }
    return true;
  }
  static char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  }

  std::uint8_t options_;
  std::int32_t count_ = 0;
  std::vector<T> items_;  // the values, count_ of them
  std::vector<std::int64_t> hashes_;  // StringHash64 of each key; its length is the capacity
  // The keys' text back to back (keyEnds_[i] is where key i ends): kept to confirm a hash
  // match, in a compact form because large maps are rebuilt on every edit.
  std::u16string keyChars_;
  std::vector<std::uint32_t> keyEnds_;
  T default_{};
};

}  // namespace vemo
