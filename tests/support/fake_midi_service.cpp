// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_midi_service.h"

#include <algorithm>
#include <utility>

namespace vemo::test {

// Hands the code under test a MidiBackend that keeps no state of its own: every answer is read
// from the shared FakeMidiService, and every action is recorded there. Because the pointer is
// shared, a test can keep steering and inspecting the service whoever owns the backend, even after
// the backend is destroyed.
class FakeMidiBackend final : public MidiBackend {
 public:
  explicit FakeMidiBackend(std::shared_ptr<FakeMidiService> service) : service_(std::move(service)) {}

  std::string Api() const override { return service_->api_; }
  // Stored without lock_, and loaded the same way by the methods that call the sink, so none of
  // them needs the lock to reach it.
  void SetSink(MidiBackendSink* sink) override { service_->sink_.store(sink); }

  bool Available() override {
    std::lock_guard guard(service_->lock_);
    ++service_->availableCalls_;
    // Asking for availability, listing ports, asking for the own port's name or trying to open a
    // port ends a rest. The const queries leave it alone.
    service_->resting_ = false;
    return service_->available_;
  }
  std::string UnavailableReason() const override {
    std::lock_guard guard(service_->lock_);
    return service_->available_ ? std::string() : service_->reason_;
  }
  bool MayStartLater() const override {
    std::lock_guard guard(service_->lock_);
    return service_->mayStartLater_;
  }
  std::vector<std::string> ListPorts() override {
    std::lock_guard guard(service_->lock_);
    service_->resting_ = false;
    return service_->available_ ? service_->ports_ : std::vector<std::string>{};
  }
  std::string OwnPortName() override {
    std::lock_guard guard(service_->lock_);
    service_->resting_ = false;
    return service_->available_ ? service_->ownPort_ : std::string();
  }

  // The attempt is logged before anything can fail. Failures then rank: service unavailable, error
  // planned with FailOpen, port not listed. A planned error therefore wins even for an unlisted
  // name. A failed attempt leaves an already open port and the gate as they were.
  Result Open(const std::string& portName) override {
    FakeMidiService& s = *service_;
    std::function<bool()> check;
    {
      std::lock_guard guard(s.lock_);
      s.log_ += "open " + portName + ";";
      // Copied under the lock so that it can run after the lock is released, even if CheckAtOpen
      // replaces it meanwhile.
      check = s.checkAtOpen_;
    }
    const bool answer = check && check();  // the test's own code: not under our lock
    std::lock_guard guard(s.lock_);
    s.resting_ = false;
    // Recorded even when the open then fails; the answer has no influence on the result.
    if (check) s.checksAtOpen_.push_back(answer);
    if (!s.available_) {
      return Result::Failure(s.reason_);
    }
    if (const auto failure = s.openFailures_.find(portName); failure != s.openFailures_.end()) {
      return Result::Failure(failure->second);
    }
    if (!s.Listed(portName)) {
      return Result::Failure("no port \"" + portName + "\"");
    }
    s.openPort_ = portName;
    s.gate_.Open();
    return {};
  }

  Result OpenOwnPort() override {
    FakeMidiService& s = *service_;
    std::lock_guard guard(s.lock_);
    s.log_ += "open (own);";
    s.resting_ = false;
    if (!s.available_ || s.ownPort_.empty()) {
      return Result::Failure("no own port");
    }
    // A marker stands in for the port's name, so SetPortsSilently does not close the own port for
    // being absent from ports_. OpenPort() and the close entry in the log show this marker too.
    s.openPort_ = FakeMidiService::kOwnOpen;
    s.gate_.Open();
    return {};
  }

  Result Close() override {
    FakeMidiService& s = *service_;
    // Deliveries are stopped first, so the port is forgotten only once no new message can get in.
    s.gate_.Shut();
    std::lock_guard guard(s.lock_);
    if (!s.openPort_.empty()) s.log_ += "close " + s.openPort_ + ";";
    s.openPort_.clear();
    // The refusal works once, since the exchange empties the message. The port is closed
    // regardless: after RefuseNextClose("busy"), Close() fails with "busy", yet OpenPort() is
    // empty and the next Close() succeeds.
    if (!s.refuseClose_.empty()) return Result::Failure(std::exchange(s.refuseClose_, {}));
    return {};
  }

  Original OriginalOf(const std::string& portName) const override {
    std::lock_guard guard(service_->lock_);
    const auto found = service_->originals_.find(portName);
    return found == service_->originals_.end() ? Original{} : found->second;
  }

  bool IsLoopback(const std::string& portName) const override {
    std::lock_guard guard(service_->lock_);
    return service_->loopbacks_.contains(portName);
  }

  // A port without an entry yields an empty owner, so OpenOwned with an empty owner accepts it.
  std::string OwnerOf(const std::string& portName) const override {
    std::lock_guard guard(service_->lock_);
    const auto found = service_->owners_.find(portName);
    return found != service_->owners_.end() ? found->second.owner : std::string();
  }

  bool OfAnotherUser(const std::string& portName) const override {
    std::lock_guard guard(service_->lock_);
    const auto found = service_->owners_.find(portName);
    return found != service_->owners_.end() && found->second.foreign;
  }

  // On a mismatch only "refused" is logged: no open entry, no check run, and a rest goes on.
  // OwnerOf and Open take lock_ themselves, so it is not held around either call.
  Result OpenOwned(const std::string& portName, const std::string& owner) override {
    if (OwnerOf(portName) != owner) {
      std::lock_guard guard(service_->lock_);
      service_->log_ += "refused " + portName + ";";
      return Result::Failure("gone");
    }
    return Open(portName);
  }

  bool Rest() override {
    std::lock_guard guard(service_->lock_);
    // Resting is refused while a port is open, and a refusal is not logged.
    if (!service_->canRest_ || !service_->openPort_.empty()) return false;
    service_->log_ += "rest;";
    service_->resting_ = true;
    return true;
  }

 private:
  std::shared_ptr<FakeMidiService> service_;
};

FakeMidiService::FakeMidiService(std::vector<std::string> ports, std::string api)
    : api_(std::move(api)), ports_(std::move(ports)) {}

std::unique_ptr<MidiBackend> FakeMidiService::Backend() {
  // shared_from_this needs the service to be owned by a shared_ptr already; otherwise it throws
  // std::bad_weak_ptr.
  return std::make_unique<FakeMidiBackend>(shared_from_this());
}

void FakeMidiService::SetPorts(std::vector<std::string> ports) {
  SetPortsSilently(std::move(ports));
  // Announced after the lock is released, so the sink can list the ports from within the callback.
  AnnouncePortsChanged();
}

void FakeMidiService::SetPortsSilently(std::vector<std::string> ports) {
  std::lock_guard guard(lock_);
  ports_ = std::move(ports);
  // If the open port vanishes from the list, it is dropped without a log entry, and a later
  // Close() logs nothing either.
  if (!openPort_.empty() && openPort_ != kOwnOpen && !Listed(openPort_)) {
    gate_.Shut();  // waits only for a delivery in progress, which takes no lock
    openPort_.clear();
  }
}

void FakeMidiService::OfferOwnPort(std::string name) {
  std::lock_guard guard(lock_);
  ownPort_ = std::move(name);
}

void FakeMidiService::SetAvailable(bool available) {
  std::lock_guard guard(lock_);
  available_ = available;
}

void FakeMidiService::SetUnavailableReason(std::string reason) {
  std::lock_guard guard(lock_);
  reason_ = std::move(reason);
}

void FakeMidiService::SetMayStartLater(bool mayStartLater) {
  std::lock_guard guard(lock_);
  mayStartLater_ = mayStartLater;
}

void FakeMidiService::FailOpen(const std::string& portName, std::string error) {
  std::lock_guard guard(lock_);
  // An empty error withdraws the planned failure, so the port opens normally again.
  if (error.empty()) {
    openFailures_.erase(portName);
  } else {
    openFailures_[portName] = std::move(error);
  }
}

void FakeMidiService::RefuseNextClose(std::string message) {
  std::lock_guard guard(lock_);
  refuseClose_ = std::move(message);
}

void FakeMidiService::CheckAtOpen(std::function<bool()> check) {
  std::lock_guard guard(lock_);
  checkAtOpen_ = std::move(check);
}

void FakeMidiService::SetOriginal(const std::string& copy, std::string api, std::string name) {
  std::lock_guard guard(lock_);
  originals_[copy] = {std::move(api), std::move(name)};
}

void FakeMidiService::SetLoopback(const std::string& name) {
  std::lock_guard guard(lock_);
  loopbacks_.insert(name);
}

void FakeMidiService::SetOwner(const std::string& name, std::string owner, bool foreign) {
  std::lock_guard guard(lock_);
  owners_[name] = {std::move(owner), foreign};
}

void FakeMidiService::SetCanRest(bool canRest) {
  std::lock_guard guard(lock_);
  canRest_ = canRest;
}

bool FakeMidiService::Resting() const {
  std::lock_guard guard(lock_);
  return resting_;
}

// Returns whether the sink was called; with the gate shut the bytes are dropped. The sink runs on
// the caller's thread, between entering and leaving the gate, and sees the bytes only through a
// pointer into the caller's vector.
bool FakeMidiService::Deliver(const std::vector<std::uint8_t>& bytes, std::uint32_t timeStampMs) {
  if (!gate_.TryEnter()) return false;
  sink_.load()->OnMidiMessage(bytes.data(), bytes.size(), timeStampMs);
  gate_.Leave();
  return true;
}

void FakeMidiService::AnnouncePortsChanged() {
  if (MidiBackendSink* sink = sink_.load()) sink->OnPortsChanged();
}

void FakeMidiService::LoseService() {
  // Made unavailable before the sink hears of it, so an attempt to reopen from OnServiceLost fails
  // with reason_. openPort_ is kept, so a later Close() still logs the port.
  SetAvailable(false);
  gate_.Shut();
  if (MidiBackendSink* sink = sink_.load()) sink->OnServiceLost();
}

std::string FakeMidiService::OpenPort() const {
  std::lock_guard guard(lock_);
  return openPort_;
}

std::string FakeMidiService::Log() const {
  std::lock_guard guard(lock_);
  return log_;
}

std::vector<bool> FakeMidiService::ChecksAtOpen() const {
  std::lock_guard guard(lock_);
  return checksAtOpen_;
}

void FakeMidiService::ClearLog() {
  std::lock_guard guard(lock_);
  log_.clear();
  // The recorded answers go with the log, but the count of Available() calls runs on, so compare
  // it with an earlier reading.
  checksAtOpen_.clear();
}

int FakeMidiService::AvailableCalls() const {
  std::lock_guard guard(lock_);
  return availableCalls_;
}

// Takes no lock itself: callers must already hold lock_, as Open and SetPortsSilently do.
bool FakeMidiService::Listed(const std::string& name) const {
  return std::find(ports_.begin(), ports_.end(), name) != ports_.end();
}

}  // namespace vemo::test
