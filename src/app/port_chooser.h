// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which MIDI input port is open, and how vemo follows ports that come and go. No widgets: the
// window shows Ports() and Selected() and passes the user's choice to Choose().
//
// The rules:
// - Until the user chooses, the best port by DefaultPortIndex() opens, and a better one that
//   appears later replaces it (a machine port replaces vemo's own port or a loopback port).
// - The user's choice stays, whatever appears later.
// - A choice made in an earlier run (RestoreChoice) counts as the user's once its port is
//   listed (its name, with an owner of the same kind), at start or when it appears later;
//   until then the rules choose as above.
// - A port keeps its identity across listings: the selection follows it to a new place.
// - A port that goes away leaves the selection empty, its keys are released, and it is
//   opened again when it returns: the same owner's port of that name (the same card for a
//   device, the same user for a program; MidiPortId::owner). Until the user chooses, a port as
//   good that appears meanwhile takes its place.
// - Another user's port (ListedPort::foreign) opens only when the user chooses it: never by
//   the rules, never from an earlier run's choice, never again by itself when it returns.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/status_line.h"
#include "platform/midi/midi_input.h"

namespace vemo {

// One entry of the port list.
struct ListedPort {
  MidiPortId id;
  QString name;            // as the list shows it
  bool own = false;        // vemo's own port
  QString ownServiceName;  // for vemo's own port: its name as other programs see it
  bool loopback = false;   // a loopback port, as its service marks it (MidiBackend::IsLoopback)
  bool foreign = false;    // another user's port (TMidiInput::IsForeignPort)
};

// How good a port is as the one to open when the user has not chosen; higher is better.
enum class DefaultRank : std::uint8_t {
  Foreign,   // another user's port: never opened by the rules
  Loopback,  // a loopback port: on every Linux machine, silent by itself
  Own,       // vemo's own port: programs that play into vemo connect to it
  Machine,   // a port of the machine: a keyboard, a program's output
};
DefaultRank RankOf(const ListedPort& port);
// The port that opens when the user has not chosen: the first of the best rank; -1 when the
// list holds none but other users' ports.
int DefaultPortIndex(const std::vector<ListedPort>& ports);

class PortChooser {
 public:
  struct Hooks {
    // Called before the open port is closed: the keys it held will never see their release.
    std::function<void()> releaseKeys;
    // Called with true before a port is opened and with false after (e.g. the busy cursor).
    std::function<void(bool busy)> busy;
  };

  PortChooser(TMidiInput& input, Hooks hooks);

  // Lists the ports again and applies the rules (at start, and when ports changed).
  void Relist();
  // The user chose entry `index` of Ports(): it opens, also when it is the one open now (a
  // second try after a failure).
  void Choose(int index);
  // The open port or its service went away.
  void OpenPortLost();
  // The port the user chose in an earlier run; call before the first Relist().
  void RestoreChoice(const MidiPortId& id) { restored_ = id; }
  // The port the user chose last, in this run or a restored one: to keep for the next run.
  const std::optional<MidiPortId>& UserChoice() const { return userChose_ ? wanted_ : restored_; }

  const std::vector<ListedPort>& Ports() const { return ports_; }
  // Changes with every listing, so that a view knows when to fill its list again.
  std::uint64_t ListingNumber() const { return listingNumber_; }
  // The entry of the wanted port in Ports(); -1 while it is away or nothing was chosen.
  int Selected() const { return selected_; }

  StatusFacts::Port State() const { return state_; }
  // The wanted port's name, as listed when it was opened.
  const QString& PortName() const { return portName_; }
  // Why the wanted port could not be opened (with State() OpenFailed).
  const QString& PortError() const { return portError_; }
  // Why a service lists nothing, one line each.
  const QStringList& UnavailableServices() const { return unavailableServices_; }
  // While the wanted port is away because its whole service stopped (a JACK server ended):
  // that service's name; empty otherwise.
  QString StoppedService() const;
  // The service's text when it refused to close the open port since the last call (the
  // switch then stopped there, with State() OpenFailed); empty otherwise. For the user.
  QString TakeCloseRefusal();

 private:
  void Refill();
  void Open(int index);
  void Lose();
  std::optional<std::uint32_t> ComponentIndexOf(const MidiPortId& id);
  int IndexOf(const MidiPortId& id) const;
  // The entry an earlier run's choice stands for: a port of that name that is not another
  // user's, of the same kind of owner (SameOwnerKind; a choice saved without an owner matches
  // by name); -1 when none.
  int IndexOfRestored(const MidiPortId& id) const;
  // The best-ranked entry of Ports() that `previous` did not list; -1 when none.
  int BestNewcomer(const std::vector<ListedPort>& previous) const;

  TMidiInput& input_;
  Hooks hooks_;
  std::vector<ListedPort> ports_;
  std::uint64_t listingNumber_ = 0;
  int selected_ = -1;
  std::optional<MidiPortId> wanted_;  // the port chosen last (by the user or by the rules)
  DefaultRank wantedRank_ = DefaultRank::Loopback;
  bool userChose_ = false;
  std::optional<MidiPortId> restored_;  // chosen in an earlier run, not listed yet
  bool listing_ = false;  // re-entrance guard of Relist
  bool listAgain_ = false;
  StatusFacts::Port state_ = StatusFacts::Port::None;
  QString portName_;
  QString portError_;
  QString closeRefusal_;
  QStringList unavailableServices_;
};

}  // namespace vemo
