// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/rtmidi_backend.h"

#include <algorithm>
#include <utility>

namespace vemo {

// Receives MIDI through two RtMidiIn objects: one lists the ports and connects to the chosen one,
// the other holds the virtual port. Available makes the first on demand, and the methods that list
// or open ports go through it beforehand. Open and OpenOwnPort first close what was open, then set
// the time origin and open the gate of one input; OnMessage hands a message to the sink only if it
// gets through that input's gate.
RtMidiBackend::RtMidiBackend(RtMidi::Api api, std::string apiName)
    : api_(api), apiName_(std::move(apiName)) {
  source_.backend = this;
  own_.backend = this;
}

RtMidiBackend::~RtMidiBackend() {
  // Both gates are shut first, so that messages arriving while the ports close are dropped.
  source_.gate.Shut();
  own_.gate.Shut();
  try {
    // Reset by hand while the gates still exist: within Input the gate is declared after midi and
    // would be destroyed before it.
    own_.midi.reset();  // closes the ports
    source_.midi.reset();
  } catch (const std::exception&) {
    // Nothing to be done about a failing close at destruction.
  }
}

std::string RtMidiBackend::Explain(const RtMidiError& error) const {
  return apiName_ + " MIDI 不可用：请检查 MIDI 驱动（" + error.getMessage() + "）";
}

std::unique_ptr<RtMidiIn> RtMidiBackend::MakeMidiIn(const char* clientName, Input& input) const {
  auto midi = std::make_unique<RtMidiIn>(api_, clientName);
  midi->ignoreTypes(false, false, false);
  if (sysexSize_ > 0) midi->setBufferSize(static_cast<unsigned>(sysexSize_), static_cast<unsigned>(sysexCount_));
  // RtMidi hands this pointer back as `arg` of OnMessage, so the Input has to outlive the
  // RtMidiIn; both inputs are members of this object.
  midi->setCallback(&RtMidiBackend::OnMessage, &input);
  return midi;
}

bool RtMidiBackend::Available() {
  // Once made, the input is kept and not tested again. After a failure it is still null, so the
  // next call tries afresh.
  if (source_.midi != nullptr) return true;
  // RtMidi falls back to another API when the one asked for was not compiled in: ask first.
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), api_) == compiled.end()) {
    reason_ = apiName_ + " MIDI 不可用：这个版本的 RtMidi 不支持它";
    return false;
  }
  try {
    source_.midi = MakeMidiIn(kSourceClientName, source_);
  } catch (const RtMidiError& error) {
    reason_ = Explain(error);
    return false;
  }
  reason_.clear();
  OnServiceReady();
  return true;
}

std::vector<std::string> RtMidiBackend::PortNames() {
  std::vector<std::string> names;
  const unsigned count = source_.midi->getPortCount();
  // Empty names keep their place, because the position in this list is the port number that Open
  // passes on.
  for (unsigned i = 0; i < count; ++i) names.push_back(source_.midi->getPortName(i));
  return names;
}

std::vector<std::string> RtMidiBackend::ListPorts() {
  std::vector<std::string> names;
  if (!Available()) return names;
  try {
    for (std::string& name : PortNames()) {
      if (!name.empty()) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
    // A port that vanished while we listed: the next listing will be right.
  }
  return names;
}

void RtMidiBackend::SetSysexBuffers(std::size_t size, std::size_t count) {
  // Stored before anything else, so that an input made later, by Available or by OpenOwnPort,
  // starts with these sizes.
  sysexSize_ = size;
  sysexCount_ = count;
  if (!Available()) return;
  for (Input* input : {&source_, &own_}) {
    if (input->midi == nullptr) continue;
    try {
      input->midi->setBufferSize(static_cast<unsigned>(size), static_cast<unsigned>(count));
    } catch (const RtMidiError&) {
      // APIs that manage their own buffers ignore it.
    }
  }
}

bool RtMidiBackend::Open(const std::string& portName, std::string& error) {
  if (!Close(error)) return false;
  if (!Available()) {
    error = reason_;
    return false;
  }
  try {
    // RtMidi opens by number: find the number that the name has now.
    const std::vector<std::string> names = PortNames();
    const auto found = std::find(names.begin(), names.end(), portName);
    // An empty request must not match a port without a name. With the names A and B, asking for B
    // gives found - begin = 1, the number to open.
    if (portName.empty() || found == names.end()) {
      error = "端口已不在：请重新连接设备，或在列表中选择其他端口";
      return false;
    }
    // The origin comes before the gate, since callbacks read it as soon as they are let in. The
    // gate comes before openPort, so that the first messages of the new connection are not
    // dropped.
    origin_ = std::chrono::steady_clock::now();
    source_.gate.Open();
    source_.midi->openPort(static_cast<unsigned>(found - names.begin()), kSourcePortName);
  } catch (const RtMidiError& failure) {
    source_.gate.Shut();
    error = apiName_ + " 拒绝打开它：请在列表中再选一次，或选择其他端口（" + failure.getMessage() + "）";
    return false;
  }
  portOpen_ = true;
  return true;
}

std::string RtMidiBackend::OwnPortName() {
  if (ownPortName_.empty() || !Available()) return {};
  return ownPortName_;
}

bool RtMidiBackend::OpenOwnPort(std::string& error) {
  if (ownPortName_.empty()) return MidiBackend::OpenOwnPort(error);
  if (!Close(error)) return false;
  if (!Available()) {
    error = reason_;
    return false;
  }
  if (own_.midi == nullptr) {
    try {
      auto midi = MakeMidiIn(kClientName, own_);
      midi->openVirtualPort(kPortName);
      // Handed over only after the virtual port exists: a throw above leaves own_.midi null, and
      // the next call starts again.
      own_.midi = std::move(midi);
    } catch (const RtMidiError& failure) {
      error = apiName_ + " 无法提供 vemo 自己的 MIDI 端口：请选择其他端口（" + failure.getMessage() + "）";
      return false;
    }
  }
  origin_ = std::chrono::steady_clock::now();
  own_.gate.Open();
  return true;
}

bool RtMidiBackend::Close(std::string& error) {
  source_.gate.Shut();
  own_.gate.Shut();  // the own port itself stays, with the connections others made to it
  // portOpen_ speaks of source_ alone; when the own port was in use, shutting its gate was all
  // there was to do.
  if (!portOpen_) return true;
  portOpen_ = false;
  try {
    source_.midi->closePort();
  } catch (const RtMidiError& failure) {
    error = apiName_ + " 无法关闭 MIDI 端口：请再试一次（" + failure.getMessage() + "）";
    return false;
  }
  return true;
}

void RtMidiBackend::OnMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* arg) {
  auto* input = static_cast<Input*>(arg);
  // The gate is tried last, so that no early return leaves it entered without a Leave.
  if (message == nullptr || message->empty() || !input->gate.TryEnter()) return;
  const RtMidiBackend& self = *input->backend;
  const auto elapsed = std::chrono::steady_clock::now() - self.origin_;
  // Milliseconds since the port was opened: 1.5 s gives 1500. The 32-bit value starts again from 0
  // after about 49.7 days.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  self.sink_->OnMidiMessage(message->data(), message->size(), static_cast<std::uint32_t>(ms));
  input->gate.Leave();
}

}  // namespace vemo
