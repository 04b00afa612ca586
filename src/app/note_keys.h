// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each note types, read from the translator's own table: the keyboard view's input. It
// asks per note what a note-on would find, so whatever the translator does before its lookup
// (a shift of the notes, say) shows here too.
//
// Threading: the window's thread, like the translator it reads.

#include <QString>

#include <array>
#include <cstdint>

#include "core/key_chord.h"
#include "core/key_translator.h"

namespace vemo {

struct NoteKey {
  bool mapped = false;                 // a line of the map answers the note
  KeyChord chord;                      // what it types; key 0 when the line's value names no key
  MapAction action = MapAction::None;  // what the line does instead of typing, if anything
  QString lineKey;                     // that line's key as the map reads it: "3C", "n3C", "n3C/2" (a note name
                                       // reads as its note's hex digits: "C4" is "n3C")
  QString value;                       // that line's value, as the map stores it (upper-cased)
};

inline constexpr int kNoteCount = 128;
using NoteKeys = std::array<NoteKey, kNoteCount>;

// Every note's answer on one channel (0-15).
NoteKeys NoteKeysOf(const KeyTranslator& translator, std::uint8_t channel);

// What a key cap shows for a note's line: its chord, or its action in braces ("{Octave+}").
QString NoteKeyCapText(const NoteKey& key);

// A chord as a key cap shows it, modifiers as symbols before the key: "⇧1", "⌃⎇Del", "Q",
// "␣" (Space). Empty for no key.
QString KeyCapText(const KeyChord& chord);
// The modifiers alone, "⇧", "⌃⇧"; and the key alone, "1", "␣".
QString ModifierSymbols(std::uint8_t modifiers);
QString KeyCapName(VirtualKey key);

}  // namespace vemo
