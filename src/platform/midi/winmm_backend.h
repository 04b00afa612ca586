// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from the Windows multimedia API (WinMM), through RtMidi. Windows only.
// The multimedia API tells nothing about ports that come or go: the list is re-read on
// RefreshPorts, which TMidiInput::DevicesChanged asks for when Windows reports a change of
// devices (WM_DEVICECHANGE). It offers no port of vemo's own.
//
// Ports carry their product names, as Windows shows them, not RtMidi's names with the port
// number appended; two devices of one product are "Name" and "Name (2)" (port_labels.h).
// Every RtMidi error is caught here and becomes a reason; sysex, timing clock and active
// sensing are let through RtMidi, and the component filters on its own.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"
#include "platform/midi/port_labels.h"

class RtMidiIn;

namespace vemo {

class WinMmBackend final : public MidiBackend {
 public:
  WinMmBackend();
  ~WinMmBackend() override;
  WinMmBackend(const WinMmBackend&) = delete;
  WinMmBackend& operator=(const WinMmBackend&) = delete;

  std::string Api() const override { return "WinMM"; }
  void SetSink(MidiBackendSink* sink) override { sink_ = sink; }
  bool Available() override;
  std::string UnavailableReason() const override { return reason_; }
  std::vector<std::string> ListPorts() override;
  // Under Wine the multimedia API shows the ALSA sequencer's ports, its loopback among them.
  bool IsLoopback(const std::string& portName) const override;
  void SetSysexBuffers(std::size_t size, std::size_t count) override;
  Result Open(const std::string& portName) override;
  Result Close() override;

  // The client and port that RtMidi connects the chosen source to.
  static constexpr char kClientName[] = "vemo input";
  static constexpr char kPortName[] = "midi_in";

 private:
  // The name of every device, indexed by WinMM's (and RtMidi's) device number; an empty name
  // is not listed.
  std::vector<std::string> PortNames();
  static void OnMessage(double deltaSeconds, std::vector<unsigned char>* message, void* self);

  MidiBackendSink* sink_ = nullptr;
  std::unique_ptr<RtMidiIn> midi_;  // lists nothing itself; connects to the chosen device
  CallbackGate gate_;
  PortLabels labels_;
  std::string reason_;
  bool portOpen_ = false;
  std::size_t sysexSize_ = 0;  // 0: RtMidi's default
  std::size_t sysexCount_ = 0;
  std::chrono::steady_clock::time_point origin_;  // published to the callback by the gate's Open()
};

}  // namespace vemo
