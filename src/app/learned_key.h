// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Learning a key from the instrument: the key text a map line needs for the last message
// received, so that a user plays a note, inserts its key and types the letter, without
// looking up hex. Main thread only.

#include <QString>

#include <cstdint>

namespace vemo {

// The key text of a message: the note's name for a note-on or note-off ("G4", matching both),
// "43" for key pressure, "cc40" for a
// control change, "pc05" for a program change, the plain first data byte otherwise ("00" for
// system-exclusive, whose key text is 00); empty for timing clock and active sensing, which
// are never looked up. Upper-case hex digits.
QString LearnedKeyText(std::uint8_t status, std::uint8_t firstData);

// Remembers the last message a key can be learned from; per message it only keeps two bytes.
class KeyLearner {
 public:
  void Heard(std::uint8_t status, std::uint8_t firstData);
  // Empty while nothing that counts was received.
  QString KeyText() const;

 private:
  std::uint8_t status_ = 0;  // 0: nothing yet (no message has a status byte below 0x80)
  std::uint8_t firstData_ = 0;
};

}  // namespace vemo
