// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/winmm_backend.h"

namespace vemo {

WinMmBackend::WinMmBackend() : RtMidiBackend(RtMidi::WINDOWS_MM, "WinMM") {}

std::string WinMmBackend::Explain(const RtMidiError& error) const {
  return "Windows MIDI is not available: " + error.getMessage();
}

}  // namespace vemo
