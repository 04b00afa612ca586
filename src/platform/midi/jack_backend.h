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
// It never starts a server.
//
// After the server has gone away, Available() and ListPorts() close the dead client and try
// to open a new one (a few milliseconds when no server runs), so that the caller can find a
// server that has come back. Clients are opened and closed strictly one at a time, and a new
// client counts only once its process callback has been seen running: with this libjack a
// client can otherwise be left connected but never called.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"

typedef struct _jack_client jack_client_t;  // NOLINT: libjack's own declarations
typedef struct _jack_port jack_port_t;      // NOLINT

namespace vemo {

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
  bool Open(const std::string& portName, std::string& error) override;
  std::string OwnPortName() override;
  bool OpenOwnPort(std::string& error) override;
  bool Close(std::string& error) override;

 private:
  friend struct JackCallbacks;

  bool Connect();     // opens, activates and checks a new client
  void Disconnect();  // closes the client, dead or alive
  bool Usable() const { return client_ != nullptr && !lost_.load(std::memory_order_acquire); }
  // The notification thread's record of a port registered or unregistered by another client.
  void NoteRegistration(const char* portName, bool registered);
  // Starts the time stamps' clock and delivery from `port`.
  void StartReading(jack_port_t* port);

  std::string clientName_;
  MidiBackendSink* sink_ = nullptr;
  jack_client_t* client_ = nullptr;
  jack_port_t* input_ = nullptr;  // connected by us to the chosen source
  jack_port_t* own_ = nullptr;    // connected to by others; null if JACK refused it
  // The port the process callback reads: input_, own_, or null while closed. Set before the
  // gate opens and cleared after it shuts.
  std::atomic<jack_port_t*> reading_{nullptr};
  std::string reason_;
  std::string openSource_;

  // Ports unregistered that jack_get_ports may still list: the server tells its clients
  // before its listing changes, so a port that has just gone is left out by name until the
  // listing drops it too (or it is registered again).
  std::mutex vanishedMutex_;
  std::vector<std::string> vanished_;

  CallbackGate gate_;
  std::atomic<bool> lost_{false};
  std::atomic<std::uint64_t> cycles_{0};
  // The time stamps' clock. msPerFrame_ is written by Open before clockReset_ publishes it;
  // the other two belong to the process callback.
  std::atomic<bool> clockReset_{false};
  double msPerFrame_ = 0.0;
  std::uint64_t framesSinceOpen_ = 0;
  std::uint32_t previousCycleStart_ = 0;
};

}  // namespace vemo
