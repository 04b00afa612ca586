// SPDX-License-Identifier: GPL-3.0-or-later
// Any text builds a map without crashing; every entry's value is non-empty and upper-cased,
// and looking up any key text yields nothing or the value of some entry.

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "core/key_map.h"
#include "core/key_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = TextFromBytes(data, size);
  auto map = vemo::ApplyKeyMap(text);
  if (!map) std::abort();
  for (std::int32_t i = 0; i < map->Count(); ++i) {
    const std::u16string& value = map->ValueAt(i);
    if (value.empty()) std::abort();
    for (char16_t c : value) {
      if (c >= u'a' && c <= u'z') std::abort();  // values are stored upper-cased
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::u16string value = map->ValueOf(vemo::KeyTextOf(static_cast<std::uint8_t>(byte)));
    if (value.empty()) continue;
    bool stored = false;
    for (std::int32_t i = 0; i < map->Count() && !stored; ++i) stored = map->ValueAt(i) == value;
    if (!stored) std::abort();
  }
  return 0;
}
