#include "rtmidi_backend.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vemo {

RtMidiBackend::RtMidiBackend(RtMidi::Api api, std::string apiName)
    : api_(api), apiName_(std::move(apiName)) {}

RtMidiBackend::~RtMidiBackend() {
  gate_.Shut();
  try {
    midi_.reset();  // closes the port
  } catch (const std::exception&) {
    // Nothing to be done about a failing close at destruction.
  }
}

std::string RtMidiBackend::Explain(const RtMidiError& error) const {
  return apiName_ + " MIDI is not available: " + error.getMessage();
}

bool RtMidiBackend::Available() {
  if (midi_ != nullptr) return true;
  // RtMidi falls back to another API when the one asked for was not compiled in: ask first.
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), api_) == compiled.end()) {
    reason_ = apiName_ + " MIDI is not supported by this build of RtMidi";
    return false;
  }
  try {
    auto midi = std::make_unique<RtMidiIn>(api_, kClientName);
    midi->ignoreTypes(false, false, false);
    midi->setCallback(&RtMidiBackend::OnMessage, this);
    midi_ = std::move(midi);
  } catch (const RtMidiError& error) {
    reason_ = Explain(error);
    return false;
  }
  reason_.clear();
  OnServiceReady();
  return true;
}

std::vector<std::string> RtMidiBackend::ListPorts() {
  std::vector<std::string> names;
  if (!Available()) return names;
  try {
    const unsigned count = midi_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name = midi_->getPortName(i);
      if (!name.empty()) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
    // A port that vanished while we listed: the next listing will be right.
  }
  return names;
}

void RtMidiBackend::SetSysexBuffers(std::size_t size, std::size_t count) {
  if (!Available()) return;
  try {
    midi_->setBufferSize(static_cast<unsigned>(size), static_cast<unsigned>(count));
  } catch (const RtMidiError&) {
    // APIs that manage their own buffers ignore it.
  }
}

bool RtMidiBackend::Open(const std::string& portName, std::string& error) {
  Close();
  if (!Available()) {
    error = reason_;
    return false;
  }
  try {
    // RtMidi opens by number: find the number that the name has now.
    const unsigned count = midi_->getPortCount();
    unsigned index = 0;
    while (index < count && midi_->getPortName(index) != portName) ++index;
    if (index == count) {
      error = "The MIDI port \"" + portName + "\" is not there any more: refresh the port list";
      return false;
    }
    origin_ = std::chrono::steady_clock::now();
    gate_.Open();
    midi_->openPort(index, kPortName);
  } catch (const RtMidiError& failure) {
    gate_.Shut();
    error = apiName_ + " could not open \"" + portName + "\": " + failure.getMessage();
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
  Close();
  if (!Available()) {
    error = reason_;
    return false;
  }
  try {
    origin_ = std::chrono::steady_clock::now();
    gate_.Open();
    midi_->openVirtualPort(kPortName);  // made once, then kept until the end
  } catch (const RtMidiError& failure) {
    gate_.Shut();
    error = apiName_ + " could not offer vemo's own MIDI port: " + failure.getMessage();
    return false;
  }
  portOpen_ = true;
  return true;
}

void RtMidiBackend::Close() {
  gate_.Shut();
  if (!portOpen_) return;
  portOpen_ = false;
  try {
    midi_->closePort();
  } catch (const RtMidiError& error) {
    throw std::runtime_error(error.getMessage());
  }
}

void RtMidiBackend::OnMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* arg) {
  auto* self = static_cast<RtMidiBackend*>(arg);
  if (message == nullptr || message->empty() || !self->gate_.TryEnter()) return;
  const auto elapsed = std::chrono::steady_clock::now() - self->origin_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  self->sink_->OnMidiMessage(message->data(), message->size(), static_cast<std::uint32_t>(ms));
  self->gate_.Leave();
}

}  // namespace vemo
