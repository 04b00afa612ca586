// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event that the MIDI input component hands to the Qt thread. Qt-free, so that the queue
// and the backends can be built and tested without Qt.

#include <cstdint>
#include <vector>

namespace vemo {

// One event handed out by TMidiInput::TakeEvent; the caller owns it.
// Short message: Status, FirstData, SecondData (0 where the message is shorter), no Sysex.
// System-exclusive input: Status 0xF0, FirstData 0, SecondData 0, Sysex = the bytes received
// (F0 ... F7), cut to the component's SysexBufferSize.
struct TMyMidiEvent {
  std::uint8_t Status = 0;
  std::uint8_t FirstData = 0;
  std::uint8_t SecondData = 0;
  std::uint32_t TimeStamp = 0;      // milliseconds since the port was opened
  std::vector<std::uint8_t> Sysex;  // the bytes of system-exclusive input (Status 0xF0)
};

}  // namespace vemo
