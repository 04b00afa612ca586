// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PipeWire's JACK (pipewire-jack) re-offers every ALSA sequencer port as a port of its client
// "Midi-Bridge", so that a device would be listed twice, its copy first. This tells a copy by
// its name and gives the ALSA port it copies, as the ALSA sequencer lists it. PipeWire has
// named the copies of a capture port (a source) in two ways:
//   "Midi-Bridge:<client>:(capture_<n>) <port>"   (0.3 series)
//   "Midi-Bridge:<port> (capture)"                (later releases)

#include <string>
#include <string_view>

namespace vemo {

inline constexpr std::string_view kPipeWireBridgeClient = "Midi-Bridge";

// The ALSA sequencer port that this JACK port copies; empty when it is no bridge copy.
std::string AlsaPortCopiedBy(std::string_view jackPortName);

}  // namespace vemo
