// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from the Windows multimedia API (WinMM), through RtMidi. Windows only.
// The multimedia API tells nothing about ports that come or go: the list is re-read on
// RefreshPorts.

#include <string>

#include "platform/midi/rtmidi_backend.h"

namespace vemo {

class WinMmBackend : public RtMidiBackend {
 public:
  WinMmBackend();

 protected:
  std::string Explain(const RtMidiError& error) const override;
};

}  // namespace vemo
