// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI port's stable identity: the same port is found again after the list changes. The
// name is the bytes the service gave, which need not be UTF-8; TMidiInput::PortName() is its
// readable form.

#include <string>

namespace vemo {

struct MidiPortId {
  std::string api;   // the service's MidiBackend::Api()
  std::string name;  // as the service lists it
  friend bool operator==(const MidiPortId&, const MidiPortId&) = default;
};

}  // namespace vemo
