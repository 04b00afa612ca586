// SPDX-License-Identifier: GPL-3.0-or-later
// The live monitor's texts: a table of messages played through a real translator, and the
// text that the status line shows for each.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/key_translator.h"
#include "app/midi_monitor.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

TEST(MidiMonitor, NoteNamesCountMiddleCAsC4) {
  struct Case {
    std::uint8_t note;
    const char* name;
  };
  const Case cases[] = {{0, "C-1"}, {11, "B-1"}, {12, "C0"}, {21, "A0"}, {59, "B3"}, {60, "C4"},
                        {61, "C#4"}, {0x43, "G4"}, {0x44, "G#4"}, {69, "A4"}, {127, "G9"}};
  for (const Case& c : cases) EXPECT_EQ(NoteName(c.note).toStdString(), c.name) << int{c.note};
}

TEST(MidiMonitor, ShowsBytesNoteKeyTextAndWhatTheMessageDid) {
  test::RecordingKeyOutput output;
  KeyTranslator translator(output);

  struct Case {
    std::vector<std::uint8_t> bytes;  // one message as it arrives
    const char* text;
    bool refuse = false;  // the key output refuses this one
  };
  std::vector<std::uint8_t> longSysex(21, 0x00);
  longSysex[0] = 0xF0;
  longSysex[1] = 0x43;
  longSysex[2] = 0x10;
  longSysex[3] = 0x4C;
  longSysex.back() = 0xF7;
  const std::vector<Case> cases = {
      {{0x90, 0x43, 0x64}, "90 43 64 键 G4：按下 A"},
      {{0x91, 0x43, 0x64}, "91 43 64 键 G4：按下 A"},  // the same key, held twice
      {{0x80, 0x43, 0x40}, "80 43 40 键 G4：A 仍被其他音符按住"},
      {{0x91, 0x43, 0x00}, "91 43 00 键 G4：松开 A"},  // note-on with velocity 0 ends it
      {{0x90, 0x3C, 0x64}, "90 3C 64 键 C4：无映射"},
      {{0x90, 0x44, 0x64}, "90 44 64 键 G#4：值“!X”不对应按键"},  // the map keeps values upper-cased
      {{0x90, 0x47, 0x64}, "90 47 64 键 B4：按下 V"},
      {{0x80, 0x47, 0x40}, "80 47 40 键 B4：松开 V"},
      {{0x80, 0x47, 0x40}, "80 47 40 键 B4：V 未按下"},  // released again: it was up
      {{0xB0, 0x45, 0x7F}, "B0 45 7F 键 cc45：按下并松开 B"},
      {{0xA0, 0x45, 0x10}, "A0 45 10（A4）键 45：按下并松开 B"},  // key pressure names its note
      {{0xC5, 0x07}, "C5 07 键 pc07：无映射"},
      {{0xE0, 0x00, 0x40}, "E0 00 40 键 00：按下并松开 Z"},
      {{0xFA}, "FA 键 00：按下并松开 Z"},
      {{0xF8}, "F8：忽略"},
      {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, "F0 7E 7F 06 01 F7 键 00：按下并松开 Z"},
      {longSysex, "F0 43 10 4C 00 00 …（共 21 字节）键 00：按下并松开 Z"},
      {{0x90, 0x46, 0x64}, "90 46 64 键 A#4：无法发送 F", true},
  };
  translator.ApplyKeyMap(u"43=a\r\n44=!x\r\n45=b\r\n46=f\r\n47=very long value\r\n00=z\r\n48=!23456789");

  for (const Case& c : cases) {
    output.RefuseAll(c.refuse);
    // The event as the MIDI input component hands it over.
    TMyMidiEvent event;
    event.Status = c.bytes[0];
    if (event.Status == 0xF0) {
      event.Sysex = c.bytes;
    } else {
      event.FirstData = c.bytes.size() > 1 ? c.bytes[1] : 0;
      event.SecondData = c.bytes.size() > 2 ? c.bytes[2] : 0;
    }
    TranslateResult result = translator.Translate(event.Status, event.FirstData, event.SecondData);
    EXPECT_EQ(MonitorText(MonitoredMessage::Of(event, std::move(result))).toStdString(), c.text);
  }

  // A long value that names no key is cut.
  TMyMidiEvent event;
  event.Status = 0x90;
  event.FirstData = 0x48;
  event.SecondData = 0x64;
  output.RefuseAll(false);
  EXPECT_EQ(MonitorText(MonitoredMessage::Of(event, translator.Translate(0x90, 0x48, 0x64))).toStdString(),
            "90 48 64 键 C5：值“!2345678…”不对应按键");
}

TEST(MidiMonitor, ANoteShowsTheKeyItWasLookedUpAsAndAnActionWhatItDid) {
  test::RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"C2={Octave+}\r\nC5=b\r\nC4=a");
  auto text = [&](std::uint8_t status, std::uint8_t note, std::uint8_t velocity) {
    TMyMidiEvent event;
    event.Status = status;
    event.FirstData = note;
    event.SecondData = velocity;
    return MonitorText(MonitoredMessage::Of(event, translator.Translate(status, note, velocity))).toStdString();
  };
  EXPECT_EQ(text(0x90, 60, 100), "90 3C 64 键 C4：按下 A");
  EXPECT_EQ(text(0x90, 36, 100), "90 24 64 键 C2：执行 {Octave+}");
  EXPECT_EQ(text(0x80, 36, 0), "80 24 00 键 C2：无动作（动作在按下时执行）");
  EXPECT_EQ(text(0x80, 60, 0), "80 3C 00 键 C4：松开 A");  // under the shift it began with
  EXPECT_EQ(text(0x90, 60, 100), "90 3C 64（C4）键 C5：按下 B");
}

}  // namespace
}  // namespace vemo
