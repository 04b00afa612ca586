// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI facts that the queue, the translator and the monitor share.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/midi_message.h"

namespace vemo::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

TEST(MidiMessage, AReleaseIsANoteOffOrANoteOnWithoutVelocityAlsoWhenDataBytesAreMissing) {
  struct Case {
    Bytes bytes;
    bool release;
  };
  const std::vector<Case> cases = {
      {{0x80, 0x3C, 0x40}, true},  {{0x8F, 0xC3, 0x00}, true},  {{0x80, 0xC3}, true},
      {{0x80}, true},              {{0x90, 0x44, 0x00}, true},  {{0x9F, 0xC3, 0x00}, true},
      {{0x90, 0x44}, true},        {{0x90}, true},              {{0x90, 0x44, 0x01}, false},
      {{0x9F, 0x00, 0x7F}, false}, {{0xA0, 0x3C, 0x00}, false}, {{0xB0, 0x40, 0x00}, false},
      {{0xC0}, false},             {{0xF0, 0x00, 0xF7}, false}, {{0xF8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const ShortMessage message = ShortMessage::Read(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IsRelease(message), c.release);
    EXPECT_EQ(message.status, c.bytes[0]);
    EXPECT_EQ(message.firstData, c.bytes.size() > 1 ? c.bytes[1] : 0);
    EXPECT_EQ(message.secondData, c.bytes.size() > 2 ? c.bytes[2] : 0);
  }
}

TEST(MidiMessage, LengthsKindsAndTheBytesThatAreNeverInput) {
  const std::vector<std::pair<std::uint8_t, std::size_t>> lengths = {
      {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2}, {0xD5, 2}, {0xE0, 3}, {0xF0, 0},
      {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1}};
  for (const auto& [status, length] : lengths) EXPECT_EQ(ShortMessageLength(status), length) << int{status};

  EXPECT_EQ(KindOf(0x9A), Kind::NoteOn);
  EXPECT_EQ(KindOf(0xF8), Kind::System);
  EXPECT_EQ(ChannelOf(0x9A), 10u);
  EXPECT_EQ(StatusOf(Kind::NoteOff, 0), 0x80);
  EXPECT_EQ(StatusOf(Kind::NoteOn, 15), 0x9F);
  EXPECT_EQ(StatusOf(Kind::ControlChange, 5), 0xB5);
  EXPECT_TRUE(CarriesNote(0x85) && CarriesNote(0x95) && CarriesNote(0xA5));
  EXPECT_FALSE(CarriesNote(0xB5) || CarriesNote(0xF0));
  for (int status = 0x80; status <= 0xFF; ++status) {
    EXPECT_EQ(IsClockOrSensing(static_cast<std::uint8_t>(status)), status == 0xF8 || status == 0xFE) << status;
    EXPECT_EQ(IsRealTime(static_cast<std::uint8_t>(status)), status >= 0xF8) << status;
  }
}

TEST(MidiMessage, EveryMessagePackedIntoOneBufferIsFoundAndNoReleaseIsLost) {
  struct Case {
    const char* name;
    Bytes packed;
    std::vector<Bytes> messages;
  };
  const std::vector<Case> cases = {
      {"one message", {0x90, 0x40, 0x7F}, {{0x90, 0x40, 0x7F}}},
      {"a malformed note", {0x80, 0xC3, 0x00}, {{0x80, 0xC3, 0x00}}},
      {"two", {0x90, 0xC3, 0x7F, 0x80, 0xC3, 0x00}, {{0x90, 0xC3, 0x7F}, {0x80, 0xC3, 0x00}}},
      {"a release cut short at the end", {0x90, 0x40, 0x7F, 0x90, 0x40}, {{0x90, 0x40, 0x7F}, {0x90, 0x40}}},
      {"a lone release at the end", {0x90, 0x40, 0x7F, 0x80}, {{0x90, 0x40, 0x7F}, {0x80}}},
      {"two-byte messages", {0xC0, 0x05, 0xD0, 0x06}, {{0xC0, 0x05}, {0xD0, 0x06}}},
      {"real-time bytes", {0xFE, 0x90, 0x40, 0x7F, 0xF8}, {{0xFE}, {0x90, 0x40, 0x7F}, {0xF8}}},
      {"stray data bytes", {0x00, 0x90, 0x40, 0x7F, 0x11, 0x22}, {{0x90, 0x40, 0x7F}}},
      {"sysex, then a release", {0xF0, 0x01, 0x02, 0xF7, 0x80, 0x40, 0x00}, {{0xF0, 0x01, 0x02, 0xF7}, {0x80, 0x40, 0x00}}},
      {"sysex without its end", {0xF0, 0x01, 0x02}, {{0xF0, 0x01, 0x02}}},
      {"single-byte messages", {0xFE, 0xF6, 0xF8}, {{0xFE}, {0xF6}, {0xF8}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> found;
    ForEachMessage(c.packed.data(), c.packed.size(),
                   [&](const std::uint8_t* bytes, std::size_t size) { found.emplace_back(bytes, bytes + size); });
    EXPECT_EQ(found, c.messages);
  }
}

}  // namespace
}  // namespace vemo::midi
