#pragma once
// The key map: "43=a" per line, CR LF between lines. Key = a MIDI message's first data byte
// as two hex digits (case ignored), value = upper-cased text whose first character is the key.

#include <memory>
#include <string>
#include <string_view>

#include "qz_collection.h"

namespace vemo {

using TKeyMap = TqzCollection<std::u16string>;

// The 26 lines the editor starts with, joined by CR LF.
const std::u16string& DefaultKeyMapText();

// Builds a new map from the whole text; bad lines are skipped without a word.
std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text);

// The same, rebuilt from scratch into an existing map (made with TKeyMap::IgnoreCase) whose
// storage is kept: what an editor that rebuilds on every keystroke wants.
void ApplyKeyMap(std::u16string_view text, TKeyMap& map);

}  // namespace vemo
