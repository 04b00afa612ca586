// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from the Windows multimedia API (WinMM), through RtMidi. Windows only.
// The multimedia API tells nothing about ports that come or go: the list is re-read on
// RefreshPorts, which TMidiInput::DevicesChanged asks for when Windows reports a change of
// devices (WM_DEVICECHANGE).
//
// Ports carry their product names, as Windows shows them, not RtMidi's names with the port
// number appended; two devices of one product are "Name" and "Name (2)" (port_labels.h).

#include <string>
#include <vector>

#include "platform/midi/port_labels.h"
#include "platform/midi/rtmidi_backend.h"

namespace vemo {

class WinMmBackend : public RtMidiBackend {
 public:
  WinMmBackend();

 protected:
  std::string Explain(const RtMidiError& error) const override;
  std::vector<std::string> PortNames() override;

 private:
  PortLabels labels_;
};

}  // namespace vemo
