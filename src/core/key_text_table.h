// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the translator consults per message. A message's answer depends only on its kind (note,
// control change, program change, another channel message, a system message), its channel and
// its first data byte: 65 x 256 cases, each worked out once per rebuild of the map. A lookup
// then costs one load whatever the map's size, where ValueOf scans every item before the match
// (all of them for a key that is not mapped).
//
// Threading: Rebuild and Clear on one thread; lookups from the same thread or after it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/key_chord.h"
#include "core/key_map.h"

namespace vemo {

// The line that answers a message.
struct KeyMapEntry {
  const std::u16string* value = nullptr;  // as the map stores it (upper-cased)
  KeyChord chord;                         // key 0 when the value names no key
  MapAction action = MapAction::None;     // what the value names instead of a key, if anything
  ChordProblem problem = ChordProblem::None;
  KeyMapKey key;                          // what its key reads as
  std::int32_t item = 0;                  // its index in the map
};

class KeyTextTable {
 public:
  KeyTextTable();

  // One pass over the map's items, then one over the 65 x 256 cases. The map must outlive the
  // table and stay as it is until the next Rebuild or Clear: the table points at its values.
  void Rebuild(const TKeyMap& map);
  void Clear();

  // The value that map.ValueOf(KeyTextOf(firstData)) gives, nullptr where it gives the
  // default because no item has that key: the first line whose key is exactly two hex digits.
  const std::u16string* Find(std::uint8_t firstData) const {
    const std::int32_t slot = plain_[firstData];
    return slot < 0 ? nullptr : entries_[static_cast<std::size_t>(slot)].value;
  }

  // The line that answers a message: of the lines whose key matches it (KeyMatchesMessage),
  // the most specific, the first among equals; nullptr when none matches.
  const KeyMapEntry* Lookup(std::uint8_t status, std::uint8_t firstData) const {
    const std::uint16_t slot = answers_[CaseOf(status, firstData)];
    return slot == 0 ? nullptr : &entries_[slot - 1u];
  }

 private:
  static constexpr std::size_t kRows = 4 * 16 + 1;  // note, cc, pc, other x 16 channels; system
  static constexpr std::size_t CaseOf(std::uint8_t status, std::uint8_t firstData) {
    const unsigned high = status >> 4;
    if (high == 0xF) return 64 * 256 + (status == 0xF0 ? 0u : firstData);
    const unsigned kind = high == 0x8 || high == 0x9 ? 0 : high == 0xB ? 1 : high == 0xC ? 2 : 3;
    return (kind * 16 + (status & 0x0Fu)) * 256 + firstData;
  }

  // The first line of each key form (kind, channel, data byte): an index into entries_, -1 none.
  // The forms of a kind given (n, cc, pc) come first; plain keys are kind 3.
  std::array<std::int32_t, 256> plain_;                  // "43"
  std::array<std::int32_t, 16 * 256> plainOnChannel_;    // "43/2"
  std::array<std::int32_t, 3 * 256> kindOnly_;           // "n43", "cc40", "pc05"
  std::array<std::int32_t, 3 * 16 * 256> kindOnChannel_;  // "n43/2"
  std::vector<KeyMapEntry> entries_;                     // each key form's first line (at most
                                                         // 17,408); the storage is kept across rebuilds
  std::array<std::uint16_t, kRows * 256> answers_;       // entries_ index + 1; 0 none
};

}  // namespace vemo
