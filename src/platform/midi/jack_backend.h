// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from a JACK server through libjack. One client of our own per backend (and one
// backend per process), named "vemo" (JACK adds a suffix such as "vemo-01" when the name is
// taken). It has two MIDI input ports: "midi_in", which Open() connects to the chosen source,
// and "in", vemo's own port, which other programs connect to themselves (a MIDI file player
// sends to "vemo:in"). The process callback reads the one that is open, and the client
// watches port registrations, renames and the server's shutdown at the same time. Keeping
// the two apart means that switching ports never cuts the connections that others made to
// "in", and that what they send is delivered only while vemo's own entry is the open one.
// It never starts a server. Only the connection it made stays on "midi_in": one that another
// program makes to it (a player that connects itself to "the first MIDI input") is undone as
// soon as it is seen, and said once (TakeNotice); until then only releases pass.
//
// After the server has gone away, Available() and ListPorts() close the dead client and try
// to open a new one (a few milliseconds when no server runs), so that the caller can find a
// server that has come back. Clients are opened and closed strictly one at a time, and a new
// client counts only once its process callback has been seen running: with this libjack a
// client can otherwise be left connected but never called.
//
// A server that hangs (stopped, or stuck) answers no request, and libjack waits for its
// answers without a time-out. Every request therefore goes through a BoundedCaller: one that
// is not answered within a bound makes the server count as gone (OnServiceLost), its client
// is left to be closed whenever the server answers again, and nothing waits on it meanwhile.
// Close() does not wait at all. What libjack reads from shared memory (port lists, names)
// never blocks and is read directly.

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/bounded_caller.h"
#include "platform/midi/midi_backend.h"

typedef struct _jack_port jack_port_t;  // NOLINT: libjack's own declaration

namespace vemo {

struct JackClientLink;

class JackBackend : public MidiBackend {
 public:
  // clientName: the name asked of the server (it may add a suffix when taken).
  explicit JackBackend(std::string clientName = "vemo");
  ~JackBackend() override;
  JackBackend(const JackBackend&) = delete;
  JackBackend& operator=(const JackBackend&) = delete;

  std::string Api() const override { return "JACK"; }
  void SetSink(MidiBackendSink* sink) override { sink_ = sink; }
  bool Available() override;
  std::string UnavailableReason() const override { return reason_; }
  bool MayStartLater() const override { return true; }
  // The MIDI output ports of other clients ("client:port"), in the server's order.
  std::vector<std::string> ListPorts() override;
  Result Open(const std::string& portName) override;
  // PipeWire's bridge copies of ALSA sequencer ports (bridged_port.h).
  Original OriginalOf(const std::string& portName) const override;
  // A bridge's copy of ALSA's loopback port (loopback_port.h).
  bool IsLoopback(const std::string& portName) const override;
  // Closes the client while nothing is open.
  bool Rest() override;
  std::string OwnPortName() override;
  Result OpenOwnPort() override;
  Result Close() override;
  // Undoes connections to "midi_in" that vemo did not make; true (a JACK port that stays
  // listed is the one opened).
  bool OpenPortIntact() override;
  std::string TakeNotice() override;

 private:
  void UndoOthersConnections();
  bool Connect();     // opens, activates and checks a new client
  void Disconnect();  // lets go of the client, dead or alive; closes it when the server answers
  bool Usable() const;
  // A request was not answered in time: the server counts as gone until it answers again.
  void ServerHangs();
  // Starts the time stamps' clock and delivery from `port`.
  void StartReading(jack_port_t* port);

  std::string clientName_;
  MidiBackendSink* sink_ = nullptr;
  // What libjack's threads use for the current client; null without one.
  std::shared_ptr<JackClientLink> link_;
  std::string reason_;
  std::string openSource_;
  std::string notice_;  // for TakeNotice
  BoundedCaller requests_;
};

}  // namespace vemo
