// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MIDI service (JACK, the ALSA sequencer, the Windows multimedia API, or a scripted
// source in tests) behind the MIDI input component. Qt-free: the component does the
// hand-over to the Qt thread. Failures are reported as platform/result.h says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace vemo {

// Called by a backend. OnMidiMessage runs on the service's own thread (for JACK a realtime
// thread): it must not block or allocate. OnPortsChanged may come from any thread.
// OnServiceLost may come from a context where only async-signal-safe calls are allowed
// (libjack's shutdown callback): it must only set a flag or write to a descriptor.
class MidiBackendSink {
 public:
  virtual ~MidiBackendSink() = default;
  // One complete message: a short message (1-3 bytes) or a whole system-exclusive message.
  virtual void OnMidiMessage(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStampMs) = 0;
  // Input ports of this backend appeared or disappeared.
  virtual void OnPortsChanged() = 0;
  // The service went away (server stopped or died); every port of it is gone.
  virtual void OnServiceLost() = 0;
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Short name of the service: "JACK", "ALSA", "WinMM", ... Part of a port's identity.
  virtual std::string Api() const = 0;

  // The sink for messages and notifications; set once before anything else is called.
  virtual void SetSink(MidiBackendSink* sink) = 0;

  // Whether the service can be reached now; when not, why (empty when it can).
  virtual bool Available() = 0;
  virtual std::string UnavailableReason() const = 0;
  // Whether an unavailable service may start while vemo runs (a MIDI server the user starts
  // later), so that it is worth asking Available() again now and then; nothing announces such
  // a start. A missing driver or device is not.
  virtual bool MayStartLater() const { return false; }

  // Full names of the input ports (sources we can read from), in the service's order.
  // Empty when the service is not available. Never throws.
  virtual std::vector<std::string> ListPorts() = 0;

  // A port of this service that copies a port of another service (PipeWire's JACK bridge
  // copies every ALSA sequencer port): that service's Api() and the original's name as it
  // lists it. Empty for an original port.
  struct Original {
    std::string api;
    std::string name;
  };
  virtual Original OriginalOf(const std::string& portName) const {
    static_cast<void>(portName);
    return {};
  }

  // Who made the port, for services shared by every local user (the ALSA sequencer): "card N"
  // for a device's port (a kernel client of sound card N; "kernel" without a card), "user UID"
  // for a program's, "user ?" when its user cannot be found out. Part of the port's identity:
  // a port of the same name made by someone else is another port. Empty where the service does
  // not tell (its ports are the user's own). As the last ListPorts() found it.
  virtual std::string OwnerOf(const std::string& portName) const {
    static_cast<void>(portName);
    return {};
  }
  // Whether the port belongs to another user (or to a user that cannot be found out): it opens
  // only when the user chooses it, never by itself. As the last ListPorts() found it.
  virtual bool OfAnotherUser(const std::string& portName) const {
    static_cast<void>(portName);
    return false;
  }

  // Whether the port is a loopback: it repeats what programs send to it and hears nothing from
  // a device by itself (ALSA's "Midi Through", and its copies on other services). Such a port
  // opens at start only when there is no other.
  virtual bool IsLoopback(const std::string& portName) const {
    static_cast<void>(portName);
    return false;
  }

  // Another service's port is open and nothing of this one is: let go of what keeps the
  // service busy (a JACK client keeps PipeWire's graph running). True when it did; the next
  // Available(), ListPorts(), OwnPortName() or Open takes the service up again.
  virtual bool Rest() { return false; }

  // Sizes for system-exclusive input, for services that need buffers of a fixed size (the
  // Windows multimedia API); applies from the next Open. Others ignore it.
  virtual void SetSysexBuffers(std::size_t size, std::size_t count) {
    static_cast<void>(size);
    static_cast<void>(count);
  }

  // Connects to the named port and starts delivering its messages to the sink. Fails with
  // the reason when it cannot; never throws. At most one port open at a time.
  virtual Result Open(const std::string& portName) = 0;
  // The same, for the port of that name whose owner (OwnerOf) is `owner` now; fails as for a
  // port that is gone when the port of that name has another owner.
  virtual Result OpenOwned(const std::string& portName, const std::string& owner) {
    static_cast<void>(owner);
    return Open(portName);
  }

  // An input port of vemo's own that other programs connect to and send to, as the service
  // shows it to them (JACK: "vemo:in"); empty when the service offers none now. Never throws.
  virtual std::string OwnPortName() { return {}; }

  // Starts delivering what arrives on our own port to the sink; connections that others made
  // to it are theirs and stay. Fails with the reason when it cannot. Counts as the one open
  // port: Close() ends it like any other.
  virtual Result OpenOwnPort() { return Result::Failure(Api() + " 不能提供 vemo 自己的 MIDI 端口：请选择其他端口"); }

  // Whether the open port is still the one that was opened, and still delivers: false when a
  // port of the same name has taken its place since (its messages would never arrive). Asked on
  // the thread that opens ports, after OnPortsChanged; true when nothing is open.
  virtual bool OpenPortIntact() { return true; }

  // What the service undid by itself that the user should know of (a connection that another
  // program made to the port vemo reads), once; empty when nothing. Asked on the thread that
  // opens ports, after Open and OpenPortIntact.
  virtual std::string TakeNotice() { return {}; }

  // Disconnects; no message reaches the sink after this returns, also when it fails. Fails
  // with the service's text when the service refused; the port counts as closed all the
  // same. Never throws. Safe to call when nothing is open.
  virtual Result Close() = 0;
};

}  // namespace vemo
