// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a key map value names: one key, pressed with any of the four modifiers held. Values
// read "+1" (Shift and the key that types 1), "^c", "!{F4}", "#{Left}", "a" (A, no modifier).
//
// Threading: plain functions and values; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_output.h"

namespace vemo {

// Modifier bits of a chord.
enum ModifierBit : std::uint8_t {
  kShiftModifier = 1,
  kCtrlModifier = 2,
  kAltModifier = 4,
  kWinModifier = 8,
};
inline constexpr std::uint8_t kAllModifiers = kShiftModifier | kCtrlModifier | kAltModifier | kWinModifier;

// The key each modifier is sent as (the left one of each pair), bit by bit.
inline constexpr VirtualKey kLeftShiftKey = 0xA0;
inline constexpr VirtualKey kLeftCtrlKey = 0xA2;
inline constexpr VirtualKey kLeftAltKey = 0xA4;
inline constexpr VirtualKey kLeftWinKey = 0x5B;
inline constexpr VirtualKey ModifierKey(std::uint8_t bit) {
  switch (bit) {
    case kShiftModifier: return kLeftShiftKey;
    case kCtrlModifier: return kLeftCtrlKey;
    case kAltModifier: return kLeftAltKey;
    default: return kLeftWinKey;
  }
}

// The bit of a modifier key, 0 for any other key.
inline constexpr std::uint8_t ModifierBitOf(VirtualKey key) {
  switch (key) {
    case kLeftShiftKey: return kShiftModifier;
    case kLeftCtrlKey: return kCtrlModifier;
    case kLeftAltKey: return kAltModifier;
    case kLeftWinKey: return kWinModifier;
    default: return 0;
  }
}

struct KeyChord {
  std::uint8_t modifiers = 0;  // ModifierBit combination
  VirtualKey key = 0;          // 0: none

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Why a value names no chord.
enum class ChordProblem : std::uint8_t {
  None,
  NoKey,          // the first character (after any modifiers) is no digit, letter or "{"
  UnknownName,    // "{...}" names no key, or the "}" is missing
  ModifiersOnly,  // modifiers and nothing after them ("+", "+!"); a lone "!", "^" or "#" is NoKey
  AltNeedsBraces, // Alt before a bare digit or letter: "!x", "+!1"
};

// Reads a value as the map stores it (any letter case). The first character decides: a digit
// or letter names its key (the rest is ignored, "ab" is A); "{Name}" names a key (the rest is
// ignored too); before either, "+" "^" "!" "#" add Shift, Ctrl, Alt, Win. A value whose first
// character is a digit or letter gives exactly VirtualKeyOf's key, with no modifier.
// Alt before a bare digit or letter ("!x", which has always named no key) stays no key: Alt+X
// is written "!{x}".
std::optional<KeyChord> ParseKeyChord(std::u16string_view value, ChordProblem* problem = nullptr);

// What a value may name instead of a key: something vemo does when the line's message presses
// (a note-on, a cc line's controller reaching 64, a message without a release), typing
// nothing. Written "{Name}" as the whole start of the value, without modifiers.
enum class MapAction : std::uint8_t {
  None,
  OctaveUp,        // {Octave+}: the notes of later messages 12 semitones higher
  OctaveDown,      // {Octave-}
  TransposeUp,     // {Transpose+}: one semitone higher
  TransposeDown,   // {Transpose-}
  TransposeReset,  // {Transpose0}: no shift
  // Reserved: the translator reports them (TranslateResult::Outcome::Action) and does nothing
  // itself.
  Pause,
  Play,
  Stop,
};

// The action a value names: "{Octave+}", any letter case; the rest of the value is ignored, as
// after a key. None when the value names no action.
MapAction ParseMapAction(std::u16string_view value);

// The name an action is written with, without braces: "Octave+". Empty for None.
std::u16string_view MapActionName(MapAction action);

// The key a "{Name}" names, the name without braces, any letter case: "Space", "f5", ";", and a
// single digit or letter ("x": X).
std::optional<VirtualKey> NamedKey(std::u16string_view name);

// A short readable name of a sendable key: "A", "1", "Space", "F5", "Numpad0", ";", "Shift".
// "0x.." for any other code.
std::string KeyNameOf(VirtualKey key);

// A chord as a user reads it: "Shift+1", "Ctrl+Alt+Delete", "A".
std::string KeyChordText(const KeyChord& chord);

}  // namespace vemo
