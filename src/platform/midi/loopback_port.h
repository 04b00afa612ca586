// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ALSA sequencer's loopback client, "Midi Through": on every Linux machine, it repeats what
// programs send to it and hears nothing from a keyboard by itself. Every service that shows
// ALSA's ports shows it too: the ALSA backend ("Midi Through Port-0"), JACK through a bridge
// ("a2j:Midi Through [14] (capture): Midi Through Port-0", PipeWire's
// "Midi-Bridge:Midi Through:(capture_0) Midi Through Port-0") and Wine's multimedia API.

#include <string_view>

namespace vemo {

// Whether a port of any of those services is ALSA's loopback port or a copy of it.
bool NamesAlsaLoopback(std::string_view portName);

}  // namespace vemo
