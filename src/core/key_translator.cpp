// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_translator.h"

#include <algorithm>

#include "core/midi_message.h"

namespace vemo {

namespace {

using Outcome = TranslateResult::Outcome;

}  // namespace

std::optional<VirtualKey> VirtualKeyOf(std::u16string_view value) {
  if (value.empty()) return std::nullopt;
  char16_t first = value.front();  // the rest of the value is ignored
  if (first >= u'a' && first <= u'z') first = static_cast<char16_t>(first - 0x20);
  if ((first >= u'0' && first <= u'9') || (first >= u'A' && first <= u'Z')) return static_cast<VirtualKey>(first);
  return std::nullopt;
}

std::u16string KeyTextOf(std::uint8_t firstData) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  return std::u16string{kDigits[firstData >> 4], kDigits[firstData & 0x0F]};
}

KeyTranslator::KeyTranslator(KeyOutput& output) : output_(output) {}

void KeyTranslator::ApplyKeyMap(std::u16string_view text) {
  // Rebuilt from scratch, but in the storage of the last map: a large map rebuilt on every
  // keystroke then costs no allocation, and no memory goes back to the system in between.
  keyTable_.Clear();
  if (!keyMap_) keyMap_ = std::make_unique<TKeyMap>(TKeyMap::IgnoreCase);
  try {
    vemo::ApplyKeyMap(text, *keyMap_, &settings_);
  } catch (...) {
    keyMap_.reset();  // never half a map
    settings_ = {};
    throw;
  }
  keyTable_.Rebuild(*keyMap_);
  // The map's start value counts when it is new; an edit elsewhere keeps the shift played to.
  if (appliedTranspose_ != settings_.transpose) {
    appliedTranspose_ = settings_.transpose;
    noteShift_ = settings_.transpose;
  }
}

void KeyTranslator::FreeKeyMap() {
  keyTable_.Clear();
  keyMap_.reset();
  settings_ = {};
}

TranslateResult KeyTranslator::Translate(std::uint8_t status, std::uint8_t firstData,
                                         std::uint8_t secondData) {
  TranslateResult result;
  if (midi::IsClockOrSensing(status)) {
    result.outcome = Outcome::Ignored;
    return result;
  }
  const KeyMapEntry* entry = LookUpMessage(status, firstData, result);

  const std::size_t slot = static_cast<std::size_t>(midi::ChannelOf(status)) * 256 + firstData;
  if (midi::IsRelease(status, secondData)) {
    if (noteAction_[slot]) {
      noteAction_[slot] = false;
      result.outcome = Outcome::ActionDone;
      return result;
    }
    NoteOff(noteChord_[slot], entry, result, true);
  } else if (midi::KindOf(status) == midi::Kind::NoteOn) {
    noteAction_[slot] = false;
    NoteOn(noteChord_[slot], entry, result);
    if (result.outcome == Outcome::Action) noteAction_[slot] = true;
  } else if (midi::KindOf(status) == midi::Kind::ControlChange &&
             (controllerChord_[slot].key != 0 || controllerAction_[slot] ||
              (entry != nullptr && entry->key.kind == KeyMapKeyKind::ControlChange))) {
    // A cc line holds its chord while the controller is at 64 or above; what it holds is let
    // go below 64 whatever the map says by then. An action is taken once on the way up.
    KeyChord& held = controllerChord_[slot];
    if (controllerAction_[slot]) {
      if (secondData < 64) controllerAction_[slot] = false;
      result.outcome = Outcome::ActionDone;
    } else if (secondData < 64) {
      // A controller sends many values below 64 on its way down: only what may be down is
      // released then.
      NoteOff(held, entry, result, false);
    } else if (held.key != 0) {
      result.key = held.key;
      result.modifiers = held.modifiers;
      result.outcome = Outcome::StillHeld;
    } else {
      NoteOn(held, entry, result);
      if (result.outcome == Outcome::Action) controllerAction_[slot] = true;
    }
  } else {
    Tap(entry, result);
  }
  return result;
}

const KeyMapEntry* KeyTranslator::LookUpMessage(std::uint8_t status, std::uint8_t firstData,
                                                TranslateResult& result) const {
  // System-exclusive input carries no first data byte of its own.
  const std::uint8_t data = status == midi::kSystemExclusive ? 0 : firstData;
  const KeyMapEntry* own = keyTable_.Lookup(status, firstData);
  const midi::Kind kind = midi::KindOf(status);
  // Only the notes of note-on and note-off shift (a malformed one above 127 is no note), and
  // never off a line that names an action.
  if (noteShift_ == 0 || (kind != midi::Kind::NoteOn && kind != midi::Kind::NoteOff) || firstData > 127 ||
      (own != nullptr && own->action != MapAction::None)) {
    result.keyText = KeyTextOf(data);
    return own;
  }
  const int note = firstData + noteShift_;
  if (note < 0 || note > 127) {
    result.keyText = KeyTextOf(firstData);
    return nullptr;
  }
  result.keyText = KeyTextOf(static_cast<std::uint8_t>(note));
  return keyTable_.Lookup(status, static_cast<std::uint8_t>(note));
}

void KeyTranslator::Act(MapAction action) {
  auto shiftBy = [this](int semitones) {
    // A step past the limit is not taken, so that octave steps stay whole.
    if (noteShift_ + semitones >= -kMaxNoteShift && noteShift_ + semitones <= kMaxNoteShift) noteShift_ += semitones;
  };
  switch (action) {
    case MapAction::OctaveUp: shiftBy(12); break;
    case MapAction::OctaveDown: shiftBy(-12); break;
    case MapAction::TransposeUp: shiftBy(1); break;
    case MapAction::TransposeDown: shiftBy(-1); break;
    case MapAction::TransposeReset: noteShift_ = 0; break;
    case MapAction::None:
    case MapAction::Pause:
    case MapAction::Play:
    case MapAction::Stop:
      break;
  }
}

std::optional<KeyChord> KeyTranslator::LookUpChord(const KeyMapEntry* entry, TranslateResult& result) const {
  if (entry == nullptr) {
    result.outcome = Outcome::NotMapped;
    return std::nullopt;
  }
  result.value.assign(*entry->value, 0, kResultValueLength);
  if (entry->action != MapAction::None) {
    result.action = entry->action;
    result.outcome = Outcome::Action;
    return std::nullopt;
  }
  if (entry->chord.key == 0) {
    result.outcome = Outcome::NoKey;
    return std::nullopt;
  }
  result.key = entry->chord.key;
  result.modifiers = entry->chord.modifiers;
  return entry->chord;
}

void KeyTranslator::NoteOn(KeyChord& held, const KeyMapEntry* entry, TranslateResult& result) {
  // A note that sounds again without having ended first ends its earlier holding.
  if (held.key != 0) {
    TranslateResult ended;
    NoteOff(held, nullptr, ended, true);
  }
  const std::optional<KeyChord> chord = LookUpChord(entry, result);
  if (!chord) {
    // An action types nothing, so it is taken even while presses are withheld.
    if (result.outcome == Outcome::Action) Act(result.action);
    return;
  }
  if (withholdPresses_) {
    result.outcome = Outcome::Withheld;  // nothing recorded: the key never went down
    return;
  }
  const PressSent sent = PressChord(*chord, false);
  if (!sent.keyDown) {
    result.outcome = Outcome::SendFailed;  // nothing recorded: the key never went down
    return;
  }
  // A second note on a key already down presses it again (types it again) and holds it too.
  held = *chord;
  Hold(*chord, 1);
  result.outcome = sent.allSent ? Outcome::Pressed : Outcome::SendFailed;
}

void KeyTranslator::NoteOff(KeyChord& held, const KeyMapEntry* entry, TranslateResult& result,
                            bool releaseUnheld) {
  KeyChord chord = held;
  if (chord.key != 0) {
    releaseUnheld = true;
    // Lift what this note pressed, whatever the map says now.
    held = {};
    Hold(chord, -1);
    result.key = chord.key;
    result.modifiers = chord.modifiers;
  } else {
    const std::optional<KeyChord> mapped = LookUpChord(entry, result);
    if (!mapped) {
      if (result.outcome == Outcome::Action) result.outcome = Outcome::ActionDone;  // acts on the press only
      return;
    }
    chord = *mapped;
  }
  // The key first, then its modifiers; each only when no other note holds it.
  auto mayRelease = [&](VirtualKey key) { return holders_[key] == 0 && (releaseUnheld || mayBeDown_[key]); };
  bool sent = true;
  const bool keyUp = holders_[chord.key] == 0;
  if (mayRelease(chord.key)) sent = Release(chord.key);
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) {
    const VirtualKey modifier = ModifierKey(bit);
    if ((chord.modifiers & bit) != 0 && mayRelease(modifier) && !Release(modifier)) sent = false;
  }
  if (!sent) {
    result.outcome = Outcome::SendFailed;
  } else {
    result.outcome = keyUp ? Outcome::Released : Outcome::StillHeld;  // the last of its notes lifts it
  }
}

void KeyTranslator::Tap(const KeyMapEntry* entry, TranslateResult& result) {
  const std::optional<KeyChord> chord = LookUpChord(entry, result);
  if (!chord) {
    if (result.outcome == Outcome::Action) Act(result.action);
    return;
  }
  if (withholdPresses_) {
    result.outcome = Outcome::Withheld;
    return;
  }
  const PressSent sent = PressChord(*chord, true);
  result.outcome = sent.keyDown && sent.allSent ? Outcome::Tapped : Outcome::SendFailed;
}

std::uint8_t KeyTranslator::HeldModifiers() const {
  std::uint8_t held = 0;
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) {
    if (holders_[ModifierKey(bit)] > 0) held |= bit;
  }
  return held;
}

void KeyTranslator::Hold(const KeyChord& chord, int delta) {
  holders_[chord.key] = static_cast<std::uint16_t>(holders_[chord.key] + delta);
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) {
    if ((chord.modifiers & bit) == 0) continue;
    std::uint16_t& count = holders_[ModifierKey(bit)];
    count = static_cast<std::uint16_t>(count + delta);
  }
}

KeyTranslator::PressSent KeyTranslator::PressChord(const KeyChord& chord, bool tap) {
  // As the output last took them: after a refused keystroke that may differ from who holds what.
  const std::uint8_t down = modifiersDown_;
  const auto lift = static_cast<std::uint8_t>(down & ~chord.modifiers);
  const auto add = static_cast<std::uint8_t>(chord.modifiers & ~down);
  bool sent = true;
  // A key already down under other modifiers goes up first: pressed again as it is, it would
  // not type again (uinput drops it, games skip a repeat), or type the other character.
  if (holders_[chord.key] > 0 && (lift | add) != 0) sent = Release(chord.key);
  std::uint8_t lifted = 0;
  std::uint8_t added = 0;
  for (std::uint8_t bit = 1; bit <= kWinModifier && sent; bit = static_cast<std::uint8_t>(bit << 1)) {
    if ((lift & bit) == 0) continue;
    sent = Release(ModifierKey(bit));
    if (sent) lifted |= bit;
  }
  for (std::uint8_t bit = 1; bit <= kWinModifier && sent; bit = static_cast<std::uint8_t>(bit << 1)) {
    if ((add & bit) == 0) continue;
    sent = Press(ModifierKey(bit));
    if (sent) added |= bit;
  }
  PressSent result;
  result.keyDown = sent && Press(chord.key);
  sent = result.keyDown;
  // A key that a sounding note holds stays down until that note ends.
  if (tap && result.keyDown && holders_[chord.key] == 0) sent = Release(chord.key);
  // The chord's own modifiers go up after its key: at once for a tap or a press that failed,
  // with the note otherwise.
  if (tap || !result.keyDown) {
    for (std::uint8_t bit = kWinModifier; bit != 0; bit = static_cast<std::uint8_t>(bit >> 1)) {
      if ((added & bit) != 0 && !Release(ModifierKey(bit))) sent = false;
    }
  }
  // Other notes' modifiers back as they were.
  const std::uint8_t putBack = lifted & HeldModifiers();
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) {
    if ((putBack & bit) != 0 && !Press(ModifierKey(bit))) sent = false;
  }
  result.allSent = sent;
  return result;
}

bool KeyTranslator::SendKey(std::u16string_view value, bool release) {
  const std::optional<VirtualKey> key = VirtualKeyOf(value);
  if (!key) return false;
  if (release) return Release(*key);
  if (!Press(*key)) return false;
  mayBeDown_[*key] = true;
  return true;
}

bool KeyTranslator::ReleaseAll() {
  bool allSent = true;
  auto lift = [this, &allSent](VirtualKey key) {
    // A refused release stays marked, so the next ReleaseAll tries again.
    if ((holders_[key] > 0 || mayBeDown_[key]) && !Release(key)) allSent = false;
  };
  // The keys, then the modifiers, as a chord goes up.
  std::uint8_t modifierKeys[256] = {};
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) modifierKeys[ModifierKey(bit)] = 1;
  for (VirtualKey key = 0; key < holders_.size(); ++key) {
    if (modifierKeys[key] == 0) lift(key);
  }
  for (std::uint8_t bit = 1; bit <= kWinModifier; bit = static_cast<std::uint8_t>(bit << 1)) lift(ModifierKey(bit));
  noteChord_.fill({});
  controllerChord_.fill({});
  noteAction_.fill(false);
  controllerAction_.fill(false);
  holders_.fill(0);
  return allSent;
}

int KeyTranslator::HeldKeyCount() const {
  return static_cast<int>(
      std::count_if(holders_.begin(), holders_.end(), [](std::uint16_t n) { return n > 0; }));
}

bool KeyTranslator::Press(VirtualKey key) {
  const bool sent = output_.Send(key, KeyAction::Press);
  if (sent) modifiersDown_ |= ModifierBitOf(key);
  return sent;
}

bool KeyTranslator::Release(VirtualKey key) {
  const bool sent = output_.Send(key, KeyAction::Release);
  if (sent) modifiersDown_ = static_cast<std::uint8_t>(modifiersDown_ & ~ModifierBitOf(key));
  // Until a release gets through, the key may still be down.
  mayBeDown_[key] = !sent;
  return sent;
}

}  // namespace vemo
