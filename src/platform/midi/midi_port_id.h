// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI port's stable identity: the same port is found again after the list changes. The
// name is the bytes the service gave, which need not be UTF-8; TMidiInput::PortName() is its
// readable form. The owner says who made the port, for services that tell (the ALSA sequencer,
// which every local user shares: MidiBackend::OwnerOf); a port of the same name made by
// someone else is another port.

#include <string>
#include <utility>

namespace vemo {

struct MidiPortId {
  MidiPortId() = default;
  MidiPortId(std::string serviceApi, std::string portName, std::string portOwner = {})
      : api(std::move(serviceApi)), name(std::move(portName)), owner(std::move(portOwner)) {}

  std::string api;    // the service's MidiBackend::Api()
  std::string name;   // as the service lists it
  std::string owner;  // MidiBackend::OwnerOf; empty where the service does not tell
  friend bool operator==(const MidiPortId&, const MidiPortId&) = default;
};

// Whether two owners are of one kind: devices (of whichever card: a USB keyboard may get
// another card number at the next boot), or programs of the same user.
inline bool SameOwnerKind(const std::string& a, const std::string& b) {
  const auto device = [](const std::string& owner) { return owner.rfind("card ", 0) == 0 || owner == "kernel"; };
  return a == b || (device(a) && device(b));
}

}  // namespace vemo
