// SPDX-License-Identifier: GPL-3.0-or-later
// Any text builds a map without crashing; every entry's value is non-empty and upper-cased,
// and looking up any key text yields nothing or the value of some entry. The lookup table
// answers every message with the line the winner rule picks (most specific, then first), and
// the diagnostics read the text without crashing.

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_text_table.h"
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

  vemo::KeyTextTable table;
  table.Rebuild(*map);
  std::vector<std::pair<std::int32_t, vemo::KeyMapKey>> keys;  // the items with a key any message has
  for (std::int32_t i = 0; i < map->Count(); ++i) {
    vemo::KeyMapKey key;
    if (vemo::ReadKeyMapKey(map->KeyAt(i), key) == vemo::KeyMapKeyProblem::None) keys.emplace_back(i, key);
    if (const auto hex = vemo::HexReadingOfNoteName(map->KeyAt(i))) keys.emplace_back(i, *hex);
  }
  for (int status : {0x80, 0x91, 0xA0, 0xB0, 0xBF, 0xC2, 0xE0, 0xF0, 0xF2}) {
    for (int byte = 0; byte < 256; ++byte) {
      const auto s = static_cast<std::uint8_t>(status);
      const auto b = static_cast<std::uint8_t>(byte);
      std::int32_t winner = -1;
      int best = -1;
      for (const auto& [i, key] : keys) {
        if (vemo::KeyMatchesMessage(key, s, b) && key.Specificity() > best) {
          best = key.Specificity();
          winner = i;
        }
      }
      const vemo::KeyMapEntry* entry = table.Lookup(s, b);
      if ((entry == nullptr ? -1 : entry->item) != winner) std::abort();
    }
  }
  const auto problems = vemo::DiagnoseKeyMap(text);
  for (std::size_t i = 1; i < problems.size(); ++i) {
    if (problems[i].line <= problems[i - 1].line) std::abort();
  }
  return 0;
}
