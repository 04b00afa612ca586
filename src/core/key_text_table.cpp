// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_text_table.h"

#include <algorithm>
#include <optional>

namespace vemo {

namespace {

constexpr std::size_t kKindForms = 3;  // n, cc, pc

std::size_t KindIndex(KeyMapKeyKind kind) { return static_cast<std::size_t>(kind) - 1; }

}  // namespace

KeyTextTable::KeyTextTable() { Clear(); }

void KeyTextTable::Clear() {
  byKeyText_.fill(nullptr);
  plain_.fill(-1);
  plainOnChannel_.fill(-1);
  kindOnly_.fill(-1);
  kindOnChannel_.fill(-1);
  entries_.clear();
  answers_.fill(0);
}

void KeyTextTable::Rebuild(const TKeyMap& map) {
  // The keys that ValueOf matches with a key text are its two hex digits in either case (the
  // map ignores case), and the first such item in order of addition wins; the same holds for
  // each of the other key forms.
  QzAssert(map.IgnoresCase());
  Clear();
  // The first line of a key form becomes its entry.
  auto add = [this, &map](std::int32_t i, const KeyMapKey& key) {
    const std::size_t channel = static_cast<std::size_t>(key.channel);
    std::int32_t* first = nullptr;
    if (key.kind == KeyMapKeyKind::AnyMessage) {
      first = key.channel < 0 ? &plain_[key.firstData] : &plainOnChannel_[channel * 256 + key.firstData];
    } else if (key.channel < 0) {
      first = &kindOnly_[KindIndex(key.kind) * 256 + key.firstData];
    } else {
      first = &kindOnChannel_[(KindIndex(key.kind) * 16 + channel) * 256 + key.firstData];
    }
    if (*first >= 0) return;
    *first = static_cast<std::int32_t>(entries_.size());
    KeyMapEntry& entry = entries_.emplace_back();
    entry.value = &map.ValueAt(i);
    entry.chord = ParseKeyChord(*entry.value, &entry.problem).value_or(KeyChord{});
    if (entry.chord.key == 0) entry.action = ParseMapAction(*entry.value);
    entry.key = key;
    entry.item = i;
  };
  for (std::int32_t i = 0; i < map.Count(); ++i) {
    if (const std::optional<std::uint8_t> data = FirstDataOfKey(map.KeyAt(i)); data && byKeyText_[*data] == nullptr) {
      byKeyText_[*data] = &map.ValueAt(i);
    }
    KeyMapKey key;
    if (ReadKeyMapKey(map.KeyAt(i), key) != KeyMapKeyProblem::None) continue;
    add(i, key);
    if (const std::optional<KeyMapKey> hex = HexReadingOfNoteName(map.KeyAt(i), key)) add(i, *hex);
  }
  if (entries_.empty()) return;

  // Each case: the most specific form that has a line, the earlier line of the two forms of
  // specificity 1.
  auto earlier = [this](std::int32_t a, std::int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return entries_[static_cast<std::size_t>(a)].item < entries_[static_cast<std::size_t>(b)].item ? a : b;
  };
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (std::size_t channel = 0; channel < 16; ++channel) {
      std::uint16_t* row = &answers_[(kind * 16 + channel) * 256];
      for (std::size_t data = 0; data < 256; ++data) {
        std::int32_t best = -1;
        if (kind < kKindForms) best = kindOnChannel_[(kind * 16 + channel) * 256 + data];
        if (best < 0) {
          best = earlier(plainOnChannel_[channel * 256 + data], kind < kKindForms ? kindOnly_[kind * 256 + data] : -1);
        }
        if (best < 0) best = plain_[data];
        row[data] = static_cast<std::uint16_t>(best + 1);
      }
    }
  }
  std::uint16_t* system = &answers_[64 * 256];
  for (std::size_t data = 0; data < 256; ++data) system[data] = static_cast<std::uint16_t>(plain_[data] + 1);
}

void KeyTextTable::FillUnmappedNotes(bool fold, SharpsRule sharps) {
  if (!fold && sharps == SharpsRule::Drop) return;
  constexpr int kNotes = 128;
  for (std::size_t channel = 0; channel < 16; ++channel) {
    std::uint16_t* row = &answers_[channel * 256];  // kind 0: note-on and note-off
    std::array<std::uint16_t, kNotes> own;
    std::copy(row, row + kNotes, own.begin());
    auto types = [&](int note) {
      return note >= 0 && note < kNotes && own[static_cast<std::size_t>(note)] != 0 &&
             entries_[own[static_cast<std::size_t>(note)] - 1u].chord.key != 0;
    };
    // The note itself or, folding, the nearest octave of it that types; -1 none.
    auto folded = [&](int note) {
      if (types(note)) return note;
      if (!fold) return -1;
      for (int octaves = 12; octaves < kNotes + 12; octaves += 12) {
        if (types(note + octaves)) return note + octaves;
        if (types(note - octaves)) return note - octaves;
      }
      return -1;
    };
    for (int note = 0; note < kNotes; ++note) {
      if (own[static_cast<std::size_t>(note)] != 0) continue;  // a line maps it
      int target = fold ? folded(note) : -1;
      if (target < 0) {
        switch (sharps) {
          case SharpsRule::Drop: break;
          case SharpsRule::Up: target = folded(note + 1); break;
          case SharpsRule::Down: target = folded(note - 1); break;
          case SharpsRule::Nearest:
            if (types(note - 1)) {
              target = note - 1;
            } else if (types(note + 1)) {
              target = note + 1;
            } else {
              target = folded(note - 1);
              if (target < 0) target = folded(note + 1);
            }
            break;
        }
      }
      if (target >= 0) row[note] = own[static_cast<std::size_t>(target)];
    }
  }
}

}  // namespace vemo
