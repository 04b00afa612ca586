// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_text_table.h"

#include <optional>

namespace vemo {

void KeyTextTable::Rebuild(const TKeyMap& map) {
  // The keys that ValueOf matches with a key text are its two hex digits in either case (the
  // map ignores case), and the first such item in order of addition wins.
  QzAssert(map.IgnoresCase());
  Clear();
  int found = 0;
  for (std::int32_t i = 0; i < map.Count() && found < 256; ++i) {
    const std::optional<std::uint8_t> firstData = FirstDataOfKey(map.KeyAt(i));
    if (!firstData || values_[*firstData] != nullptr) continue;
    values_[*firstData] = &map.ValueAt(i);
    ++found;
  }
}

}  // namespace vemo
