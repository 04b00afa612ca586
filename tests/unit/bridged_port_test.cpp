// SPDX-License-Identifier: GPL-3.0-or-later
// Which JACK ports are PipeWire's bridge copies of ALSA sequencer ports, and of which port.

#include "platform/midi/bridged_port.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo {
namespace {

TEST(AlsaPortCopiedBy, NamesTheAlsaPortOfEachBridgeCopyAndNothingElse) {
  struct Case {
    const char* jackPort;
    const char* alsaPort;  // empty: no copy
  };
  const Case cases[] = {
      // PipeWire 0.3: "<client>:(capture_<n>) <port>"
      {"Midi-Bridge:Midi Through:(capture_0) Midi Through Port-0", "Midi Through Port-0"},
      {"Midi-Bridge:Virtual Raw MIDI 0-0:(capture_0) VirMIDI 0-0", "VirMIDI 0-0"},
      {"Midi-Bridge:Keystation 49:(capture_12) Keystation 49 MIDI 1", "Keystation 49 MIDI 1"},
      {"Midi-Bridge:电钢琴:(capture_0) 电钢琴 MIDI 1", "电钢琴 MIDI 1"},
      // later releases: "<port> (capture)"
      {"Midi-Bridge:Midi Through Port-0 (capture)", "Midi Through Port-0"},
      {"Midi-Bridge:VirMIDI 0-0 (capture)", "VirMIDI 0-0"},
      // not copies
      {"Midi-Bridge:Midi Through:(playback_0) Midi Through Port-0", ""},  // a sink, not a source
      {"Midi-Bridge:Midi Through Port-0 (playback)", ""},
      {"Midi-Bridge:(capture)", ""},
      {"Midi-Bridge:x:(capture_) y", ""},
      {"Midi-Bridge", ""},
      {"Midi-Bridge-2:VirMIDI 0-0 (capture)", ""},
      {"system:midi_capture_1", ""},
      {"a2j:Midi Through [14] (capture): Midi Through Port-0", ""},
      {"vemo-test-kbd:out", ""},
      {"Midi Through Port-0 (capture)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AlsaPortCopiedBy(c.jackPort), c.alsaPort) << c.jackPort;
}

}  // namespace
}  // namespace vemo
