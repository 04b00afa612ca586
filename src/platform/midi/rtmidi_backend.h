// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"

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
  bool Close(std::string& error) override;

  // vemo's own port, where the API has virtual ports: a client of its own with one port,
  // "vemo:vemo", that other programs connect to themselves.
  static constexpr char kClientName[] = "vemo";
  static constexpr char kPortName[] = "vemo";
  // The client and port that RtMidi connects the chosen source to. Not our own port's: with
  // one port for both, what others send to ours would arrive while a source is open.
  static constexpr char kSourceClientName[] = "vemo input";
  static constexpr char kSourcePortName[] = "midi_in";

 protected:
  // Services whose API has virtual ports (the ALSA sequencer) offer our own port: `name` is
  // how the service shows it to others. Empty: none (the default).
  void OfferOwnPort(std::string name) { ownPortName_ = std::move(name); }
  // Why the API cannot be used, in words a user can act on.
  virtual std::string Explain(const RtMidiError& error) const;
  // Called once the API works, e.g. to start watching for port changes.
  virtual void OnServiceReady() {}
  // The name of every port, indexed by RtMidi's port number; an empty name is not listed.
  // The default is RtMidi's names. Throws RtMidiError.
  virtual std::vector<std::string> PortNames();
  MidiBackendSink* Sink() const { return sink_; }
  void SetUnavailable(std::string reason) { reason_ = std::move(reason); }

 private:
  // One RtMidiIn and the gate through which its thread delivers.
  struct Input {
    RtMidiBackend* backend = nullptr;
    std::unique_ptr<RtMidiIn> midi;
    CallbackGate gate;
  };

  // A new RtMidiIn of our API that delivers through `input`; throws RtMidiError.
  std::unique_ptr<RtMidiIn> MakeMidiIn(const char* clientName, Input& input) const;
  static void OnMessage(double deltaSeconds, std::vector<unsigned char>* message, void* input);

  RtMidi::Api api_;
  std::string apiName_;
  MidiBackendSink* sink_ = nullptr;
  Input source_;  // lists the ports and connects to the chosen one
  // vemo's own virtual port: made at its first opening and kept until the end. Its thread
  // runs on while another port is open, and its shut gate drops what others send meanwhile.
  Input own_;
  std::string reason_;
  std::string ownPortName_;
  bool portOpen_ = false;  // source_ is connected
  std::size_t sysexSize_ = 0;  // 0: RtMidi's default
  std::size_t sysexCount_ = 0;
  std::chrono::steady_clock::time_point origin_;  // published to the callbacks by the gates' Open()
};

}  // namespace vemo
