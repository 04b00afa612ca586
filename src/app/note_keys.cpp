// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/note_keys.h"

namespace vemo {

namespace {

// Builds the key from kind, data byte and channel, so two lines that answer the same note on
// different channels stay apart in the view.
QString LineKeyText(const KeyMapKey& key) {
  QString text;
  switch (key.kind) {
    case KeyMapKeyKind::Note:
      // By its name; a byte above 127 (n80-nFF, malformed notes only) has none.
      text = key.firstData <= 127 ? QString::fromStdU16String(NoteNameOf(key.firstData)) : QStringLiteral("n");
      break;
    case KeyMapKeyKind::ControlChange: text = QStringLiteral("cc"); break;
    case KeyMapKeyKind::ProgramChange: text = QStringLiteral("pc"); break;
    case KeyMapKeyKind::AnyMessage: break;
  }
  if (key.kind != KeyMapKeyKind::Note || key.firstData > 127) {
    // Two hex digits, zero-padded: controller 7 gives "cc07", program 10 gives "pc0A". Only the
    // digits are upper-cased, so the prefix stays lower case; an AnyMessage key has no prefix and
    // is the bare digits.
    text += QStringLiteral("%1").arg(key.firstData, 2, 16, QLatin1Char('0')).toUpper();
  }
  // The channel is stored from 0 and written from 1, so 1 becomes "/2"; a negative one means the
  // line names no channel.
  if (key.channel >= 0) text += QStringLiteral("/%1").arg(key.channel + 1);
  return text;
}

}  // namespace

// Copies what it needs out of the table, so the result stays valid when the map changes but does
// not follow it: ask again after a change. A note without an entry keeps NoteKey's defaults.
NoteKeys NoteKeysOf(const KeyTranslator& translator, std::uint8_t channel) {
  NoteKeys keys;
  for (int note = 0; note < kNoteCount; ++note) {
    const KeyMapEntry* entry = translator.NoteEntry(channel, static_cast<std::uint8_t>(note));
    if (entry == nullptr) continue;
    NoteKey& key = keys[static_cast<std::size_t>(note)];
    key.mapped = true;
    key.chord = entry->chord;
    key.action = entry->action;
    key.lineKey = LineKeyText(entry->key);
    if (entry->value != nullptr) key.value = QString::fromStdU16String(*entry->value);
  }
  return keys;
}

QString ModifierSymbols(std::uint8_t modifiers) {
  QString text;
  if ((modifiers & kCtrlModifier) != 0) text += QChar(0x2303);   // ⌃
  if ((modifiers & kAltModifier) != 0) text += QChar(0x2387);    // ⎇
  if ((modifiers & kShiftModifier) != 0) text += QChar(0x21E7);  // ⇧
  if ((modifiers & kWinModifier) != 0) text += QChar(0x2756);    // ❖
  return text;
}

QString KeyCapName(VirtualKey key) {
  switch (key) {
    case 0:
      return {};
    case 0x20:
      return QString(QChar(0x2423));  // ␣ Space
    case 0x0D:
      return QString(QChar(0x21B5));  // ↵ Enter
    case 0x09:
      return QString(QChar(0x21E5));  // ⇥ Tab
    case 0x08:
      return QString(QChar(0x232B));  // ⌫ Backspace
    case 0x25:
      return QString(QChar(0x2190));  // ← Left
    case 0x26:
      return QString(QChar(0x2191));  // ↑ Up
    case 0x27:
      return QString(QChar(0x2192));  // → Right
    case 0x28:
      return QString(QChar(0x2193));  // ↓ Down
    case 0x2E:
      return QStringLiteral("Del");
    case 0x2D:
      return QStringLiteral("Ins");
    case 0x21:
      return QStringLiteral("PgUp");
    case 0x22:
      return QStringLiteral("PgDn");
    default:
      break;
  }
  // 0x65 gives "N5", which tells the numpad's 5 from the digit row's.
  if (key >= 0x60 && key <= 0x69) return QStringLiteral("N%1").arg(key - 0x60);  // Numpad0-9
  return QString::fromStdString(KeyNameOf(key));
}

QString NoteKeyCapText(const NoteKey& key) {
  // The action wins: a line with an action shows no chord, even if it has one.
  if (key.action != MapAction::None) {
    return u'{' + QString::fromStdU16String(std::u16string(MapActionName(key.action))) + u'}';
  }
  return KeyCapText(key.chord);
}

QString KeyCapText(const KeyChord& chord) {
  // Without a key the modifiers are dropped too, so no cap shows a lone "⇧".
  if (chord.key == 0) return {};
  return ModifierSymbols(chord.modifiers) + KeyCapName(chord.key);
}

}  // namespace vemo
