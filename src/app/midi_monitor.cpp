// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/midi_monitor.h"

#include <algorithm>
#include <utility>

#include "core/key_chord.h"
#include "core/midi_message.h"

namespace vemo {

namespace {

// A long system-exclusive message shows this many bytes, then its length.
constexpr std::size_t kSysexBytesShown = 6;
// A value that names no key is quoted up to this many characters.
constexpr qsizetype kValueShown = 8;

// "A", "Space", "Shift+1": what the user wrote in the map, in the map's names.
QString KeyName(const TranslateResult& result) {
  return QString::fromStdString(KeyChordText(result.Chord()));
}

}  // namespace

QString NoteName(std::uint8_t note) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return QString::fromLatin1(kNames[note % 12]) + QString::number(note / 12 - 1);
}

MonitoredMessage MonitoredMessage::Of(const TMyMidiEvent& event, TranslateResult result) {
  MonitoredMessage message;
  if (event.Status == midi::kSystemExclusive && !event.Sysex.empty()) {
    message.size = event.Sysex.size();
    std::copy_n(event.Sysex.begin(), std::min(message.size, kBytesKept), message.bytes.begin());
  } else {
    message.size = std::max<std::size_t>(midi::ShortMessageLength(event.Status), 1);
    message.bytes[0] = event.Status;
    message.bytes[1] = event.FirstData;
    message.bytes[2] = event.SecondData;
  }
  message.result = std::move(result);
  return message;
}

QString MidiBytesText(const MonitoredMessage& message) {
  const bool cut = message.size > MonitoredMessage::kBytesKept;
  const std::size_t shown = cut ? kSysexBytesShown : message.size;
  QString text;
  text.reserve(static_cast<qsizetype>(shown * 3 + 16));
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += u' ';
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    text += kDigits[message.bytes[i] >> 4];
    text += kDigits[message.bytes[i] & 0x0F];
  }
  if (cut) text += QStringLiteral(" …（共 %1 字节）").arg(message.size);
  return text;
}

QString OutcomeText(const TranslateResult& result) {
  using Outcome = TranslateResult::Outcome;
  switch (result.outcome) {
    case Outcome::Ignored:
      return QStringLiteral("忽略");
    case Outcome::NotMapped:
      return QStringLiteral("无映射");
    case Outcome::NoKey: {
      QString value = QString::fromStdU16String(result.value);
      if (value.size() > kValueShown) value = value.left(kValueShown) + u'…';
      return QStringLiteral("值“%1”不对应按键").arg(value);
    }
    case Outcome::Pressed:
      return QStringLiteral("按下 %1").arg(KeyName(result));
    case Outcome::Released:
      return QStringLiteral("松开 %1").arg(KeyName(result));
    case Outcome::Tapped:
      return QStringLiteral("按下并松开 %1").arg(KeyName(result));
    case Outcome::StillHeld:
      return QStringLiteral("%1 仍被其他音符按住").arg(KeyName(result));
    case Outcome::SendFailed:
      return QStringLiteral("无法发送 %1").arg(KeyName(result));
    case Outcome::Withheld:
      return QStringLiteral("未发送 %1（vemo 窗口有焦点）").arg(KeyName(result));
    case Outcome::Action:
      return QStringLiteral("执行 {%1}").arg(QStringView(MapActionName(result.action)).toString());
    case Outcome::ActionDone:
      return QStringLiteral("无动作（动作在按下时执行）");
  }
  return {};
}

QString MonitorText(const MonitoredMessage& message) {
  QString text = MidiBytesText(message);
  if (message.size > 1 && midi::CarriesNote(message.bytes[0])) {
    text += QStringLiteral("（%1）").arg(NoteName(message.bytes[1]));
  }
  if (message.result.outcome == TranslateResult::Outcome::Ignored) {
    return text + QStringLiteral("：") + OutcomeText(message.result);
  }
  if (!text.endsWith(u'）')) text += u' ';  // a full-width bracket has room of its own
  return text + QStringLiteral("键 %1：%2").arg(QString::fromStdU16String(message.result.keyText),
                                                OutcomeText(message.result));
}

}  // namespace vemo
