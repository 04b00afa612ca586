// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/learned_key.h"

#include "core/key_translator.h"
#include "core/midi_message.h"

namespace vemo {

QString LearnedKeyText(std::uint8_t status, std::uint8_t firstData) {
  if (!midi::IsStatusByte(status) || midi::IsClockOrSensing(status)) return {};
  if (status == midi::kSystemExclusive) firstData = 0;
  const QString hex = QString::fromStdU16String(KeyTextOf(firstData));
  switch (midi::KindOf(status)) {
    case midi::Kind::ControlChange:
      return QStringLiteral("cc") + hex;
    case midi::Kind::ProgramChange:
      return QStringLiteral("pc") + hex;
    default:
      return hex;
  }
}

void KeyLearner::Heard(std::uint8_t status, std::uint8_t firstData) {
  if (!midi::IsStatusByte(status) || midi::IsClockOrSensing(status)) return;
  status_ = status;
  firstData_ = firstData;
}

QString KeyLearner::KeyText() const { return LearnedKeyText(status_, firstData_); }

}  // namespace vemo
