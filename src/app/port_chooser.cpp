// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/port_chooser.h"

#include <algorithm>
#include <utility>

#include "app/platform_texts.h"

namespace vemo {

namespace {

// Clears a flag when a scope is left, also by an exception.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

// Calls the busy hook around a scope, also when it is left by an exception.
class BusyScope {
 public:
  explicit BusyScope(const std::function<void(bool)>& busy) : busy_(busy) {
    if (busy_) busy_(true);
  }
  ~BusyScope() {
    if (busy_) busy_(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  const std::function<void(bool)>& busy_;
};

}  // namespace

DefaultRank RankOf(const ListedPort& port) {
  if (port.foreign) return DefaultRank::Foreign;
  if (port.own) return DefaultRank::Own;
  if (port.loopback) return DefaultRank::Loopback;
  return DefaultRank::Machine;
}

int DefaultPortIndex(const std::vector<ListedPort>& ports) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(ports.size()); ++i) {
    if (ports[static_cast<std::size_t>(i)].foreign) continue;
    if (best < 0 || RankOf(ports[static_cast<std::size_t>(i)]) > RankOf(ports[static_cast<std::size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

PortChooser::PortChooser(TMidiInput& input, Hooks hooks) : input_(input), hooks_(std::move(hooks)) {}

void PortChooser::Relist() {
  // The list can change again while a port is being opened; list once more then.
  if (listing_) {
    listAgain_ = true;
    return;
  }
  const FlagGuard listing(listing_);
  int rounds = 0;
  do {
    listAgain_ = false;
    Refill();
  } while (listAgain_ && ++rounds < 4);
}

void PortChooser::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(ports_.size())) return;
  userChose_ = true;  // the user's choice stays, whatever appears later
  restored_.reset();
  Open(index);
}

void PortChooser::OpenPortLost() {
  if (state_ == StatusFacts::Port::Open) Lose();
  Relist();
}

void PortChooser::Refill() {
  input_.RefreshPorts();
  const std::vector<ListedPort> previous = std::exchange(ports_, {});
  const std::uint32_t count = input_.DeviceCount();
  for (std::uint32_t n = 0; n < count; ++n) {
    // The name as the list shows it: its owner mark in the window's language.
    ports_.push_back({input_.PortId(n), TranslatedPlatformText(input_.PortName(n)), input_.IsOwnPort(n),
                      input_.OwnPortServiceName(n), input_.IsLoopbackPort(n), input_.IsForeignPort(n)});
  }
  ++listingNumber_;
  unavailableServices_ = input_.UnavailableServices();

  if (restored_ && !userChose_) {
    const int index = IndexOfRestored(*restored_);
    if (index >= 0) {
      userChose_ = true;
      restored_.reset();
      Open(index);
      return;
    }
  }

  const int best = DefaultPortIndex(ports_);
  const bool better = best >= 0 && RankOf(ports_[static_cast<std::size_t>(best)]) > wantedRank_;
  if (!wanted_ || (!userChose_ && better)) {
    // Nothing chosen yet (start-up, or no port so far), or a better port than the one the
    // rules opened for want of it.
    if (best < 0) {
      selected_ = -1;
      state_ = StatusFacts::Port::NoPorts;
      return;
    }
    Open(best);
    return;
  }

  selected_ = IndexOf(*wanted_);
  if (selected_ < 0) {
    if (state_ == StatusFacts::Port::Open || state_ == StatusFacts::Port::OpenFailed) {
      Lose();
    } else if (state_ == StatusFacts::Port::Lost && !userChose_) {
      // The rules chose the port that went away: one as good that appeared since takes its
      // place (a player started again under another name, which connects to vemo's own port).
      const int newcomer = BestNewcomer(previous);
      if (newcomer >= 0 && RankOf(ports_[static_cast<std::size_t>(newcomer)]) >= wantedRank_) Open(newcomer);
    }
  } else if (state_ == StatusFacts::Port::Lost && !ports_[static_cast<std::size_t>(selected_)].foreign) {
    Open(selected_);  // it is back
  }
}

void PortChooser::Open(int index) {
  selected_ = index;
  const ListedPort port = ports_[static_cast<std::size_t>(index)];
  const bool reopening = state_ == StatusFacts::Port::Lost && wanted_ && *wanted_ == port.id;
  wanted_ = port.id;
  wantedRank_ = RankOf(port);
  portName_ = port.name;
  portError_.clear();

  const BusyScope busy(hooks_.busy);
  input_.Stop();
  // Keys held through the old port would otherwise never see their release; lifted before
  // the MIDI service is asked anything.
  if (hooks_.releaseKeys) hooks_.releaseKeys();
  if (!input_.Close()) {
    // The switch ends here.
    state_ = StatusFacts::Port::OpenFailed;
    portError_ = input_.LastCloseError();
    closeRefusal_ = portError_;
    return;
  }
  const std::optional<std::uint32_t> device = ComponentIndexOf(port.id);
  if (!device) {
    state_ = StatusFacts::Port::Lost;
  } else {
    input_.SetDeviceID(*device);
    if (input_.Open()) {
      input_.Start();
      state_ = StatusFacts::Port::Open;
    } else if (reopening) {
      state_ = StatusFacts::Port::Lost;  // listed but not back yet; wait for the next change
    } else {
      state_ = StatusFacts::Port::OpenFailed;
      portError_ = input_.LastOpenError();
    }
  }
}

QString PortChooser::StoppedService() const {
  if (state_ != StatusFacts::Port::Lost || !wanted_ || input_.ServiceAvailable(wanted_->api)) return {};
  return QString::fromStdString(wanted_->api);
}

QString PortChooser::TakeCloseRefusal() { return std::exchange(closeRefusal_, QString()); }

void PortChooser::Lose() {
  // The component is closed by now (or the port is gone under it): close for sure and lift
  // every key the port held down, since its releases will never come.
  input_.Stop();
  if (hooks_.releaseKeys) hooks_.releaseKeys();
  input_.Close();  // gone already: nothing to report
  state_ = StatusFacts::Port::Lost;
  portError_.clear();
}

std::optional<std::uint32_t> PortChooser::ComponentIndexOf(const MidiPortId& id) {
  int index = input_.IndexOf(id);
  if (index < 0) {
    input_.RefreshPorts();  // the component's listing may be older than ours
    index = input_.IndexOf(id);
  }
  if (index < 0) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

int PortChooser::BestNewcomer(const std::vector<ListedPort>& previous) const {
  int best = -1;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const bool listedBefore = std::any_of(previous.begin(), previous.end(),
                                          [&](const ListedPort& port) { return port.id == ports_[i].id; });
    if (!listedBefore && !ports_[i].foreign &&
        (best < 0 || RankOf(ports_[i]) > RankOf(ports_[static_cast<std::size_t>(best)]))) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

int PortChooser::IndexOfRestored(const MidiPortId& id) const {
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const MidiPortId& listed = ports_[i].id;
    if (ports_[i].foreign || listed.api != id.api || listed.name != id.name) continue;
    if (id.owner.empty() || SameOwnerKind(listed.owner, id.owner)) return static_cast<int>(i);
  }
  return -1;
}

int PortChooser::IndexOf(const MidiPortId& id) const {
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    if (ports_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vemo
