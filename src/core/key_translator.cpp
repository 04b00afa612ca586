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
  const auto key = static_cast<VirtualKey>(first);
  if (!IsSendableKey(key)) return std::nullopt;
  return key;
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
    vemo::ApplyKeyMap(text, *keyMap_);
  } catch (...) {
    keyMap_.reset();  // never half a map
    throw;
  }
  keyTable_.Rebuild(*keyMap_);
}

void KeyTranslator::FreeKeyMap() {
  keyTable_.Clear();
  keyMap_.reset();
}

TranslateResult KeyTranslator::Translate(std::uint8_t status, std::uint8_t firstData,
                                         std::uint8_t secondData) {
  TranslateResult result;
  if (midi::IsClockOrSensing(status)) {
    result.outcome = Outcome::Ignored;
    return result;
  }
  // System-exclusive input carries no first data byte of its own.
  result.keyText = KeyTextOf(status == midi::kSystemExclusive ? 0 : firstData);

  const std::size_t note = static_cast<std::size_t>(midi::ChannelOf(status)) * 256 + firstData;
  if (midi::IsRelease(status, secondData)) {
    NoteOff(note, result);
  } else if (midi::KindOf(status) == midi::Kind::NoteOn) {
    NoteOn(note, result);
  } else {
    Tap(result);
  }
  return result;
}

std::optional<VirtualKey> KeyTranslator::LookUpKey(TranslateResult& result) const {
  // A message's key text is always two hex digits, which the table answers for as the map's
  // ValueOf would.
  const std::u16string* value = keyTable_.Find(FirstDataOfKey(result.keyText).value_or(0));
  if (value == nullptr) {
    result.outcome = Outcome::NotMapped;
    return std::nullopt;
  }
  result.value.assign(*value, 0, kResultValueLength);
  const std::optional<VirtualKey> key = VirtualKeyOf(*value);
  if (!key) {
    result.outcome = Outcome::NoKey;
    return std::nullopt;
  }
  result.key = *key;
  return key;
}

void KeyTranslator::NoteOn(std::size_t note, TranslateResult& result) {
  // A note that sounds again without having ended first ends its earlier holding.
  if (noteKey_[note] != 0) {
    TranslateResult ended;
    NoteOff(note, ended);
  }
  const std::optional<VirtualKey> key = LookUpKey(result);
  if (!key) return;
  if (withholdPresses_) {
    result.outcome = Outcome::Withheld;  // nothing recorded: the key never went down
    return;
  }
  if (!Press(*key)) {
    result.outcome = Outcome::SendFailed;  // nothing recorded: the key never went down
    return;
  }
  // A second note on a key already down presses it again (types it again) and holds it too.
  noteKey_[note] = *key;
  ++holders_[*key];
  result.outcome = Outcome::Pressed;
}

void KeyTranslator::NoteOff(std::size_t note, TranslateResult& result) {
  VirtualKey key = noteKey_[note];
  if (key != 0) {
    // Lift what this note pressed, whatever the map says now.
    noteKey_[note] = 0;
    --holders_[key];
    result.key = key;
  } else {
    const std::optional<VirtualKey> mapped = LookUpKey(result);
    if (!mapped) return;
    key = *mapped;
  }
  if (holders_[key] > 0) {
    result.outcome = Outcome::StillHeld;  // the last of its notes lifts it
    return;
  }
  result.outcome = Release(key) ? Outcome::Released : Outcome::SendFailed;
}

void KeyTranslator::Tap(TranslateResult& result) {
  const std::optional<VirtualKey> key = LookUpKey(result);
  if (!key) return;
  if (withholdPresses_) {
    result.outcome = Outcome::Withheld;
    return;
  }
  if (!Press(*key)) {
    result.outcome = Outcome::SendFailed;
    return;
  }
  // A key that a sounding note holds stays down until that note ends.
  if (holders_[*key] == 0 && !Release(*key)) {
    result.outcome = Outcome::SendFailed;
    return;
  }
  result.outcome = Outcome::Tapped;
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
  for (std::size_t key = 0; key < holders_.size(); ++key) {
    if (holders_[key] > 0 || mayBeDown_[key]) {
      // A refused release stays marked, so the next ReleaseAll tries again.
      if (!Release(static_cast<VirtualKey>(key))) allSent = false;
    }
  }
  noteKey_.fill(0);
  holders_.fill(0);
  return allSent;
}

int KeyTranslator::HeldKeyCount() const {
  return static_cast<int>(
      std::count_if(holders_.begin(), holders_.end(), [](std::uint16_t n) { return n > 0; }));
}

bool KeyTranslator::Press(VirtualKey key) { return output_.Send(key, KeyAction::Press); }

bool KeyTranslator::Release(VirtualKey key) {
  const bool sent = output_.Send(key, KeyAction::Release);
  // Until a release gets through, the key may still be down.
  mayBeDown_[key] = !sent;
  return sent;
}

}  // namespace vemo
