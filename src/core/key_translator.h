// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns MIDI messages into keystrokes through the key map, and remembers which keys it
// holds down so that none stays down: a release always lifts the key its note pressed,
// messages without a release of their own send a whole keystroke, and ReleaseAll lifts
// everything (on port change and exit).
//
// A line's value is a chord: a key with modifiers, which are sent as keys of their own, down
// before the key and up after it. A key (modifiers included) is down while any sounding note
// or held controller holds it. Before a chord's key goes down, modifiers that other notes hold
// and this chord does not want are lifted and put back after it, so no Shift leaks into another
// note's key; a key already down under other modifiers is released first, so that it types.
//
// Threading: one thread (the window's), like the KeyOutput it drives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/key_chord.h"
#include "core/key_map.h"
#include "core/key_output.h"
#include "core/key_text_table.h"

namespace vemo {

// What one message did; the window's status line shows it.
struct TranslateResult {
  enum class Outcome : std::uint8_t {
    Ignored,       // timing clock or active sensing: never looked up
    NotMapped,     // no entry for the key text
    NoKey,         // the entry's value names no key (see ChordProblem)
    Pressed,       // key pressed (a note that sounds, a controller at 64 or above on a cc line)
    Released,      // key released
    Tapped,        // press then release (messages without a release of their own); the
                   // release is left to the note when a sounding note holds the key
    StillHeld,     // note ended, but another sounding note holds the same key; or a cc line's
                   // controller stays at 64 or above and its key stays down
    Withheld,      // a press (or tap) not sent while presses are withheld; key says which
    SendFailed,    // the key output refused; see KeyOutput::LastError()
    Action,        // the line names an action (action says which), taken on this press: the
                   // shift's by the translator, the others left to the caller; nothing typed
    ActionDone,    // the release of an action's note or controller, or its controller staying
                   // at 64 or above: nothing done
  };
  Outcome outcome = Outcome::NotMapped;
  MapAction action = MapAction::None;  // for Action and ActionDone
  std::u16string keyText;  // the two hex digits the map is matched against (a note's after the shift)
  std::u16string value;    // the mapped value, its first kResultValueLength characters ("" when
                           // not mapped, and for a release of what the note itself pressed:
                           // the map is not asked then)
  VirtualKey key = 0;      // the key sent, when one was
  std::uint8_t modifiers = 0;  // the chord's modifiers (ModifierBit), with key
  KeyChord Chord() const { return {modifiers, key}; }
};

// How much of a mapped value a TranslateResult keeps: only the first character types, and a
// whole value copied per message would cost as much as its line is long.
inline constexpr std::size_t kResultValueLength = 16;

// The checks of sending one value: empty -> none; else the upper-cased first character,
// when it is 0-9 or A-Z. (The map reads values with ParseKeyChord, which agrees on these.)
std::optional<VirtualKey> VirtualKeyOf(std::u16string_view value);

// The two upper-case hex digits of a data byte: 0x43 -> "43", 10 -> "0A".
std::u16string KeyTextOf(std::uint8_t firstData);

class KeyTranslator {
 public:
  explicit KeyTranslator(KeyOutput& output);

  // Rebuilds the map from the editor's text (lines joined by CR LF). Held keys stay held
  // and are released by the notes that pressed them.
  void ApplyKeyMap(std::u16string_view text);

  // Frees the map (at exit); messages then map to nothing.
  void FreeKeyMap();
  bool HasKeyMap() const { return keyMap_ != nullptr; }

  // One MIDI message. System-exclusive input is passed as Status 0xF0 with data 0.
  TranslateResult Translate(std::uint8_t status, std::uint8_t firstData, std::uint8_t secondData);

  // The shift in semitones that the notes of note-on and note-off messages are moved by before
  // the map is asked, -kMaxNoteShift..kMaxNoteShift. Set by the actions of the map's lines
  // ({Octave+}, {Transpose-}, ...), and by the map's "@transpose=" when the map is applied with
  // a value of it that differs from the last one's. A note keeps the key it pressed when the
  // shift changes; a note whose own line names an action keeps it under any shift, so that the
  // notes that shift are never moved off their own lines.
  int NoteShift() const { return noteShift_; }
  static constexpr int kMaxNoteShift = 48;

  // While set, presses and taps are not sent (Outcome::Withheld), e.g. while vemo's own window
  // has the focus and would type into itself. Releases still go out, so no key stays down.
  void WithholdPresses(bool withhold) { withholdPresses_ = withhold; }

  // Sends one keystroke for a value, as the map stores it; false if nothing was sent. It
  // bypasses the notes' bookkeeping, but a key it presses is still lifted by ReleaseAll.
  bool SendKey(std::u16string_view value, bool release);

  // Releases every key that vemo holds down. Returns false if the output refused any.
  bool ReleaseAll();

  // Number of keys (modifiers included) that sounding notes and held controllers hold down.
  int HeldKeyCount() const;

  const TKeyMap* KeyMap() const { return keyMap_.get(); }
  // The "@name=value" settings of the text last applied (defaults when none, or freed).
  const KeyMapSettings& Settings() const { return settings_; }

 private:
  // What sending a chord's press did.
  struct PressSent {
    bool keyDown = false;  // the chord's key went down
    bool allSent = false;  // and every other keystroke of it too
  };

  bool Press(VirtualKey key);
  bool Release(VirtualKey key);
  // Presses a chord (and, for a tap, releases it again), with the modifiers as described above.
  // Changes no holder count.
  PressSent PressChord(const KeyChord& chord, bool tap);
  void Hold(const KeyChord& chord, int delta);
  std::uint8_t HeldModifiers() const;
  // The chord the line for this message names; fills result.value, result.key/modifiers, and
  // result.outcome when there is no key to send.
  std::optional<KeyChord> LookUpChord(const KeyMapEntry* entry, TranslateResult& result) const;
  void NoteOn(KeyChord& held, const KeyMapEntry* entry, TranslateResult& result);
  // releaseUnheld: whether a chord the message finds in the map (not held by it) is released
  // too, as a note-off does, or only its keys that may still be down.
  void NoteOff(KeyChord& held, const KeyMapEntry* entry, TranslateResult& result, bool releaseUnheld);
  void Tap(const KeyMapEntry* entry, TranslateResult& result);
  // The line a message is answered by, its note moved by the shift; fills result.keyText.
  const KeyMapEntry* LookUpMessage(std::uint8_t status, std::uint8_t firstData, TranslateResult& result) const;
  // Takes an action's press: the shift's actions here, the others only reported.
  void Act(MapAction action);

  KeyOutput& output_;
  std::unique_ptr<TKeyMap> keyMap_;
  KeyMapSettings settings_;
  KeyTextTable keyTable_;  // what a message looks up, rebuilt with the map
  // Which chord each sounding note (channel * 256 + first data byte) pressed; key 0 = none. A
  // whole byte per note, so that even a malformed note number above 127 is remembered.
  std::array<KeyChord, 16 * 256> noteChord_{};
  // The same for controllers that a cc line holds down (at 64 or above).
  std::array<KeyChord, 16 * 256> controllerChord_{};
  // Sounding notes and controllers at 64 or above whose press took an action: their release
  // (and a controller's further values at 64 or above) does nothing, whatever the map says by then.
  std::array<bool, 16 * 256> noteAction_{};
  std::array<bool, 16 * 256> controllerAction_{};
  int noteShift_ = 0;
  std::optional<int> appliedTranspose_;  // the map's "@transpose=" when last applied
  // How many sounding notes and held controllers hold each key down.
  std::array<std::uint16_t, 256> holders_{};
  // Keys that may be down outside the notes' bookkeeping: a release the output refused, or a
  // press made through SendKey. ReleaseAll lifts them too.
  std::array<bool, 256> mayBeDown_{};
  // The modifiers down as far as the output's answers tell: pressed and not released since.
  std::uint8_t modifiersDown_ = 0;
  bool withholdPresses_ = false;
};

}  // namespace vemo
