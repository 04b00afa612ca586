#pragma once
// MIDI input through one API of RtMidi (the ALSA sequencer, the Windows multimedia API).
// The API is asked for explicitly and every RtMidi error is caught: an API that is missing
// on this machine is reported as unavailable and lists nothing. Sysex, timing clock and
// active sensing are let through RtMidi; the component filters on its own.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rtmidi/RtMidi.h>

#include "callback_gate.h"
#include "midi_backend.h"

namespace vemo {

class RtMidiBackend : public MidiBackend {
 public:
  RtMidiBackend(RtMidi::Api api, std::string apiName);
  ~RtMidiBackend() override;
  RtMidiBackend(const RtMidiBackend&) = delete;
  RtMidiBackend& operator=(const RtMidiBackend&) = delete;

  std::string Api() const override { return apiName_; }
  void SetSink(MidiBackendSink* sink) override { sink_ = sink; }
  bool Available() override;
  std::string UnavailableReason() const override { return reason_; }
  std::vector<std::string> ListPorts() override;
  void SetSysexBuffers(std::size_t size, std::size_t count) override;
  bool Open(const std::string& portName, std::string& error) override;
  std::string OwnPortName() override;
  bool OpenOwnPort(std::string& error) override;
  void Close() override;

  // The name of the client and of the one port that RtMidi makes for us. RtMidi connects
  // the chosen source to this port, and where the API has virtual ports, other programs can
  // connect to it themselves.
  static constexpr char kClientName[] = "vemo";
  static constexpr char kPortName[] = "vemo";

 protected:
  // Services whose API has virtual ports (the ALSA sequencer) offer our own port: `name` is
  // how the service shows it to others. Empty: none (the default).
  void OfferOwnPort(std::string name) { ownPortName_ = std::move(name); }
  // Why the API cannot be used, in words a user can act on.
  virtual std::string Explain(const RtMidiError& error) const;
  // Called once the API works, e.g. to start watching for port changes.
  virtual void OnServiceReady() {}
  MidiBackendSink* Sink() const { return sink_; }
  void SetUnavailable(std::string reason) { reason_ = std::move(reason); }

 private:
  static void OnMessage(double deltaSeconds, std::vector<unsigned char>* message, void* self);

  RtMidi::Api api_;
  std::string apiName_;
  MidiBackendSink* sink_ = nullptr;
  std::unique_ptr<RtMidiIn> midi_;
  std::string reason_;
  std::string ownPortName_;
  bool portOpen_ = false;
  CallbackGate gate_;
  std::chrono::steady_clock::time_point origin_;  // published to the callback by gate_.Open()
};

}  // namespace vemo
