// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted MIDI service for tests without a server. The component owns the backend; the
// test keeps the shared Script to change ports and availability and to play the MIDI
// thread (Deliver may be called from any one thread at a time).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"

namespace vemo::test {

struct FakeScript {
  // --- set by the test (under the lock) ---
  std::vector<std::string> ports;
  bool available = true;
  std::string reason = "Fake MIDI is switched off";
  std::string refuseOpenWith;  // non-empty: Open fails with this text
  std::string ownPort;         // non-empty: the service offers vemo's own port under this name
  bool mayStartLater = false;  // a server that may come up later (MayStartLater)

  // --- seen by the test ---
  std::string openPort;        // empty when closed; "(own)" while our own port is open
  int availableCalls = 0;

  std::mutex lock;
  MidiBackendSink* sink = nullptr;
  CallbackGate gate;

  // Plays the service's MIDI thread. False when no port is open.
  bool Deliver(const std::vector<std::uint8_t>& bytes, std::uint32_t timeStamp = 0) {
    if (!gate.TryEnter()) return false;
    sink->OnMidiMessage(bytes.data(), bytes.size(), timeStamp);
    gate.Leave();
    return true;
  }
  void AnnouncePortsChanged() { sink->OnPortsChanged(); }
  void LoseService() {
    {
      std::lock_guard guard(lock);
      available = false;
    }
    gate.Shut();
    sink->OnServiceLost();
  }
};

class FakeMidiBackend : public MidiBackend {
 public:
  FakeMidiBackend(std::string api, std::shared_ptr<FakeScript> script)
      : api_(std::move(api)), script_(std::move(script)) {}

  std::string Api() const override { return api_; }
  void SetSink(MidiBackendSink* sink) override { script_->sink = sink; }
  bool Available() override {
    std::lock_guard guard(script_->lock);
    ++script_->availableCalls;
    return script_->available;
  }
  std::string UnavailableReason() const override {
    std::lock_guard guard(script_->lock);
    return script_->available ? std::string() : script_->reason;
  }
  bool MayStartLater() const override {
    std::lock_guard guard(script_->lock);
    return script_->mayStartLater;
  }
  std::vector<std::string> ListPorts() override {
    std::lock_guard guard(script_->lock);
    return script_->available ? script_->ports : std::vector<std::string>{};
  }
  bool Open(const std::string& portName, std::string& error) override {
    std::lock_guard guard(script_->lock);
    if (!script_->available) {
      error = script_->reason;
      return false;
    }
    if (!script_->refuseOpenWith.empty()) {
      error = script_->refuseOpenWith;
      return false;
    }
    bool found = false;
    for (const auto& port : script_->ports) found = found || port == portName;
    if (!found) {
      error = "no port \"" + portName + "\"";
      return false;
    }
    script_->openPort = portName;
    script_->gate.Open();
    return true;
  }
  std::string OwnPortName() override {
    std::lock_guard guard(script_->lock);
    return script_->available ? script_->ownPort : std::string();
  }
  bool OpenOwnPort(std::string& error) override {
    std::lock_guard guard(script_->lock);
    if (!script_->available || script_->ownPort.empty()) {
      error = "no own port";
      return false;
    }
    script_->openPort = "(own)";
    script_->gate.Open();
    return true;
  }
  bool Close(std::string& /*error*/) override {
    script_->gate.Shut();
    std::lock_guard guard(script_->lock);
    script_->openPort.clear();
    return true;
  }

 private:
  std::string api_;
  std::shared_ptr<FakeScript> script_;
};

// A component over one fake service called "Fake" with the given ports.
inline std::vector<std::unique_ptr<MidiBackend>> FakeBackends(const std::shared_ptr<FakeScript>& script) {
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(std::make_unique<FakeMidiBackend>("Fake", script));
  return backends;
}

}  // namespace vemo::test
