// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Says, line by line, why a key map line does nothing. Marking only: the map itself is built
// by ApplyKeyMap and is not changed by any of this.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/key_map.h"

namespace vemo {

struct KeyMapLineDiagnostic {
  enum class Problem : std::uint8_t {
    NoEntry,        // no "=", or an empty key or value: the line adds nothing
    Unreachable,    // the key is none of HH, nHH, ccHH, pcHH (+ "/C"): no message has it
    NeverTypes,     // the value's first character (after any modifiers) is not 0-9, an ASCII
                    // letter or "{"
    Hidden,         // an earlier entry has the same key (form and channel) and wins
    BadChannel,     // the key's "/" is not followed by a channel 1-16
    UnknownKeyName, // "{...}" names no key, or has no "}"
    NoKeyAfterModifiers,  // "+", "+!": modifiers and no key
    AltNeedsBraces, // "!x": Alt before a bare digit or letter; "!{x}" is Alt+X
    NotANote,       // the key is written as a note name but names none ("H4", "C10", "B#9";
                    // ReadKeyMapKey says which way)
    // Setting lines ("@name=value", see key_map_settings.h):
    UnknownSetting,   // no setting of that name
    BadSettingValue,  // no "=", or the value is not a whole number in the setting's range or
                      // not one of its words
    RepeatedSetting,  // an earlier good line sets the same setting and wins
  };
  int line = 0;        // 0-based index of the line (lines split at CR LF, as the map does)
  Problem problem = Problem::NoEntry;
  int earlierLine = -1;  // for Hidden and RepeatedSetting: the line that wins

  friend bool operator==(const KeyMapLineDiagnostic&, const KeyMapLineDiagnostic&) = default;
};

// Problems of the non-blank lines of a key map text, in line order; lines that work are not
// listed. Blank lines (empty or only spaces) and comments ("#" or ";" first) are not problems.
// With `map` (made with TKeyMap::IgnoreCase) and `settings`, the same pass also rebuilds them
// from the text, exactly as ApplyKeyMap(text, *map, settings) does: an editor that marks and
// applies the map on every keystroke reads each line once.
std::vector<KeyMapLineDiagnostic> DiagnoseKeyMap(std::u16string_view text, TKeyMap* map = nullptr,
                                                 KeyMapSettings* settings = nullptr);

}  // namespace vemo
