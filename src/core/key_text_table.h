// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the translator consults per message. A message can only have one of 256 key texts, "00"
// to "FF", so the map's answer for each is worked out once per rebuild of the map: a lookup
// then costs the same whatever the map's size, where ValueOf scans every item before the
// match (all of them for a key that is not mapped).

#include <array>
#include <cstdint>
#include <string>

#include "core/key_map.h"

namespace vemo {

class KeyTextTable {
 public:
  // One pass over the map's items. The map must outlive the table and stay as it is until the
  // next Rebuild or Clear: the table points at its values.
  void Rebuild(const TKeyMap& map);
  void Clear() { values_.fill(nullptr); }

  // The value that map.ValueOf(KeyTextOf(firstData)) gives, nullptr where it gives the
  // default because no item has that key.
  const std::u16string* Find(std::uint8_t firstData) const { return values_[firstData]; }

 private:
  std::array<const std::u16string*, 256> values_{};
};

}  // namespace vemo
