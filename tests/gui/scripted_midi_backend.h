// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MIDI service that the test plays: it lists the ports the test gives it, opens them unless
// told to fail, and hands the test's messages to the MIDI input component as a real service
// would. It records what was asked of it ("open a;close;") and whether the busy cursor was
// showing at each Open.

#include <QCursor>
#include <QGuiApplication>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/midi/midi_backend.h"

namespace vemo::test {

class ScriptedMidiBackend final : public vemo::MidiBackend {
 public:
  explicit ScriptedMidiBackend(std::vector<std::string> ports, std::string api = "SCRIPT")
      : ports_(std::move(ports)), api_(std::move(api)) {}

  // ---- the service's side -------------------------------------------------------------------
  std::string Api() const override { return api_; }
  void SetSink(vemo::MidiBackendSink* sink) override { sink_ = sink; }
  bool Available() override { return true; }
  std::string UnavailableReason() const override { return {}; }
  std::vector<std::string> ListPorts() override { return ports_; }
  std::string OwnPortName() override { return ownPort_; }

  bool OpenOwnPort(std::string& error) override {
    log_ += "open (own);";
    if (ownPort_.empty()) {
      error = "no own port";
      return false;
    }
    open_ = kOwnOpen;
    return true;
  }

  bool Open(const std::string& portName, std::string& error) override {
    log_ += "open " + portName + ";";
    const QCursor* cursor = QGuiApplication::overrideCursor();
    busyAtOpen_.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
    if (const auto failure = failures_.find(portName); failure != failures_.end()) {
      error = failure->second;
      return false;
    }
    if (!Listed(portName)) {
      error = "no such port";
      return false;
    }
    open_ = portName;
    return true;
  }

  bool Close(std::string& error) override {
    if (!open_.empty()) log_ += "close " + open_ + ";";
    open_.clear();
    if (!refuseClose_.empty()) {
      error = std::move(refuseClose_);  // after delivery stopped, as a refusing service does
      refuseClose_.clear();
      return false;
    }
    return true;
  }

  // ---- the test's side ----------------------------------------------------------------------
  static constexpr char kOwnOpen[] = "(own)";  // OpenPort() while our own port is open

  // Offers vemo's own port under this name (as the service would show it to others).
  void OfferOwnPort(std::string name) { ownPort_ = std::move(name); }

  // Replaces the port list and tells the component. A port that goes away while open is gone
  // for the service too.
  void SetPorts(std::vector<std::string> ports) {
    SetPortsSilently(std::move(ports));
    if (sink_ != nullptr) sink_->OnPortsChanged();
  }
  // The same without telling anyone, as the Windows multimedia API does.
  void SetPortsSilently(std::vector<std::string> ports) {
    ports_ = std::move(ports);
    if (!open_.empty() && open_ != kOwnOpen && !Listed(open_)) open_.clear();
  }

  // Open of the port fails with `error` from now on; an empty error lets it open again.
  void FailOpen(const std::string& portName, std::string error) {
    if (error.empty()) {
      failures_.erase(portName);
    } else {
      failures_[portName] = std::move(error);
    }
  }
  // The next Close is refused with this text.
  void RefuseNextClose(std::string message) { refuseClose_ = std::move(message); }

  // One message from the open port; false (and nothing sent) when no port is open.
  bool Send(std::vector<std::uint8_t> bytes) {
    if (open_.empty() || sink_ == nullptr) return false;
    sink_->OnMidiMessage(bytes.data(), bytes.size(), 0);
    return true;
  }

  const std::string& OpenPort() const { return open_; }
  const std::string& Log() const { return log_; }
  const std::vector<bool>& BusyAtOpen() const { return busyAtOpen_; }
  void ClearLog() {
    log_.clear();
    busyAtOpen_.clear();
  }

 private:
  bool Listed(const std::string& name) const {
    for (const auto& port : ports_) {
      if (port == name) return true;
    }
    return false;
  }

  std::vector<std::string> ports_;
  std::string ownPort_;
  std::string api_;
  vemo::MidiBackendSink* sink_ = nullptr;
  std::string open_;
  std::string log_;
  std::vector<bool> busyAtOpen_;
  std::map<std::string, std::string> failures_;
  std::string refuseClose_;
};

}  // namespace vemo::test
