// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI service that the test plays, for tests without a server. The component owns the
// backend from Backend(); the test keeps the service to change its ports and availability, to
// make Open or Close fail, and to play the MIDI thread. It records what was asked of it
// ("open a;close a;").
// Contract: every method may be called from any thread. Deliver stands for the service's MIDI
// thread (one thread at a time) and reaches the sink only while a port is open, so nothing
// arrives after Close returns. The sink is called without the service's lock held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"

namespace vemo::test {

class FakeMidiBackend;

// Made with std::make_shared: its backends share it.
class FakeMidiService : public std::enable_shared_from_this<FakeMidiService> {
 public:
  static constexpr char kOwnOpen[] = "(own)";  // OpenPort() while our own port is open

  explicit FakeMidiService(std::vector<std::string> ports = {}, std::string api = "Fake");

  // A backend over this service, for the component to own.
  std::unique_ptr<MidiBackend> Backend();
  const std::string& Api() const { return api_; }

  // ---- the service's state, set by the test ----------------------------------------------
  // Replaces the port list and tells the component. A port that goes away while open is gone
  // for the service too: it delivers nothing more.
  void SetPorts(std::vector<std::string> ports);
  // The same without telling anyone, as the Windows multimedia API does.
  void SetPortsSilently(std::vector<std::string> ports);
  // Offers vemo's own port under this name (as the service shows it to others); empty: none.
  void OfferOwnPort(std::string name);
  // While unavailable the service lists nothing and opens nothing, and says `reason`.
  void SetAvailable(bool available);
  void SetUnavailableReason(std::string reason);
  void SetMayStartLater(bool mayStartLater);
  // Open of the port fails with `error` from now on; an empty error lets it open again.
  void FailOpen(const std::string& portName, std::string error);
  // The next Close is refused with this text (after delivery stopped, as a refusing service does).
  void RefuseNextClose(std::string message);
  // Asked at each Open, for something the test wants to know at that moment (the busy cursor).
  void CheckAtOpen(std::function<bool()> check);
  // The port `copy` copies the port `name` of the service `api` (as PipeWire's JACK bridge
  // copies ALSA ports).
  void SetOriginal(const std::string& copy, std::string api, std::string name);
  // The port `name` is a loopback port (MidiBackend::IsLoopback), as ALSA's "Midi Through".
  void SetLoopback(const std::string& name);
  // Who made the port `name` (MidiBackend::OwnerOf), and whether that is another user.
  void SetOwner(const std::string& name, std::string owner, bool foreign);
  // Whether the service can rest (MidiBackend::Rest) while another service's port is open.
  void SetCanRest(bool canRest);

  // ---- the service's threads ---------------------------------------------------------------
  // One message from the open port; false (and nothing sent) when no port is open.
  bool Deliver(const std::vector<std::uint8_t>& bytes, std::uint32_t timeStampMs = 0);
  void AnnouncePortsChanged();
  // The service stops: unavailable from now on, nothing delivered, and the component is told.
  void LoseService();

  // ---- seen by the test --------------------------------------------------------------------
  std::string OpenPort() const;  // empty when closed
  std::string Log() const;
  std::vector<bool> ChecksAtOpen() const;  // the answers of CheckAtOpen's check, one per Open
  void ClearLog();                         // also the answers
  int AvailableCalls() const;
  // Rested, and asked nothing since (a JACK backend then holds no client).
  bool Resting() const;

 private:
  friend class FakeMidiBackend;

  bool Listed(const std::string& name) const;  // under lock_

  const std::string api_;
  std::atomic<MidiBackendSink*> sink_{nullptr};
  CallbackGate gate_;

  mutable std::mutex lock_;
  std::vector<std::string> ports_;
  std::string ownPort_;
  bool available_ = true;
  std::string reason_ = "Fake MIDI is switched off";
  bool mayStartLater_ = false;
  std::map<std::string, std::string> openFailures_;
  std::string refuseClose_;
  std::function<bool()> checkAtOpen_;
  std::string openPort_;
  std::string log_;
  std::vector<bool> checksAtOpen_;
  int availableCalls_ = 0;
  std::map<std::string, MidiBackend::Original> originals_;
  std::set<std::string> loopbacks_;
  struct Owner {
    std::string owner;
    bool foreign = false;
  };
  std::map<std::string, Owner> owners_;
  bool canRest_ = false;
  bool resting_ = false;
};

}  // namespace vemo::test
