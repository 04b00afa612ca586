// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/learned_key.h"

#include "core/key_map.h"
#include "core/midi_message.h"

namespace vemo {

QString LearnedKeyText(std::uint8_t status, std::uint8_t firstData) {
  if (!midi::IsStatusByte(status) || midi::IsClockOrSensing(status)) return {};
  const midi::Kind kind = midi::KindOf(status);
  if ((kind == midi::Kind::NoteOn || kind == midi::Kind::NoteOff) && firstData <= 127) {
    return QString::fromStdU16String(NoteNameOf(firstData));
  }
  return QString::fromStdU16String(KeyMapKeyTextOf(status, firstData));
}

void KeyLearner::Heard(std::uint8_t status, std::uint8_t firstData) {
  if (!midi::IsStatusByte(status) || midi::IsClockOrSensing(status)) return;
  status_ = status;
  firstData_ = firstData;
}

QString KeyLearner::KeyText() const { return LearnedKeyText(status_, firstData_); }

}  // namespace vemo
