// SPDX-License-Identifier: GPL-3.0-or-later
// ALSA's loopback port, as each service that shows ALSA's ports names it.

#include "platform/midi/loopback_port.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

TEST(NamesAlsaLoopback, KnowsMidiThroughUnderEveryServiceAndNothingElse) {
  struct Case {
    const char* port;
    bool loopback;
  };
  const Case cases[] = {
      {"Midi Through Port-0", true},                                        // the ALSA sequencer
      {"Midi Through Port-1", true},                                        // a second one
      {"a2j:Midi Through [14] (capture): Midi Through Port-0", true},       // a2j
      {"Midi-Bridge:Midi Through:(capture_0) Midi Through Port-0", true},  // PipeWire 0.3
      {"Midi-Bridge:Midi Through Port-0 (capture)", true},                  // later PipeWire
      {"VirMIDI 0-0", false},
      {"a2j:keys [20] (capture): in", false},
      {"Keystation 49 MIDI 1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesAlsaLoopback(c.port), c.loopback) << c.port;
}

}  // namespace
}  // namespace vemo
