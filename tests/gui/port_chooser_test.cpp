// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of which MIDI input port is open, without a window: the MIDI input component over
// a scripted service, and the chooser driven as the window drives it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/port_chooser.h"
#include "gui_test_app.h"
#include "platform/midi/loopback_port.h"
#include "platform/midi/midi_input.h"
#include "support/fake_midi_service.h"

namespace vemo {
namespace {

using test::FakeMidiService;
using Port = StatusFacts::Port;

// Marked as the ALSA backend marks its ports.
ListedPort Listed(const char* name) {
  return {{"ALSA", name}, QString::fromUtf8(name), false, {}, NamesAlsaLoopback(name)};
}
ListedPort OwnPort() { return {{"JACK", "vemo"}, QStringLiteral("vemo"), true, QStringLiteral("vemo:in")}; }

TEST(DefaultPortIndex, IsTheFirstMachinePortThenOurOwnThenMidiThrough) {
  struct Case {
    const char* what;
    std::vector<ListedPort> ports;
    int expected;
  };
  const Case cases[] = {
      {"empty", {}, -1},
      {"one port", {Listed("a")}, 0},
      {"machine ports keep their order", {Listed("a"), Listed("b")}, 0},
      {"only our own", {OwnPort()}, 0},
      {"our own listed first", {OwnPort(), Listed("a")}, 1},
      {"Midi Through first", {Listed("Midi Through Port-0"), Listed("VirMIDI 0-0")}, 1},
      {"Midi Through over the JACK bridge",
       {Listed("a2j:Midi Through [14] (capture): Midi Through Port-0"), Listed("a2j:keys [20] (capture): in")},
       1},
      {"only Midi Through", {Listed("Midi Through Port-0")}, 0},
      {"Midi Through and our own", {Listed("Midi Through Port-0"), OwnPort()}, 1},
      {"several loopback ports",
       {Listed("Midi Through Port-0"), Listed("Midi Through Port-1"), Listed("x")},
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultPortIndex(c.ports), c.expected) << c.what;
}

class PortChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  struct Owner {
    std::string port;
    std::string owner;
    bool foreign = false;
  };
  void Start(std::vector<std::string> ports, std::string ownPort = {}, std::optional<std::string> restored = {},
             const std::vector<Owner>& owners = {}) {
    midi = std::make_shared<FakeMidiService>(ports, "SCRIPT");
    for (const Owner& owner : owners) midi->SetOwner(owner.port, owner.owner, owner.foreign);
    for (const std::string& port : ports) {
      if (NamesAlsaLoopback(port)) midi->SetLoopback(port);  // as the ALSA backend marks it
    }
    midi->OfferOwnPort(std::move(ownPort));
    std::vector<std::unique_ptr<MidiBackend>> backends;
    backends.push_back(midi->Backend());
    input = std::make_unique<TMidiInput>(std::move(backends));
    chooser = std::make_unique<PortChooser>(
        *input, PortChooser::Hooks{.releaseKeys = [this] { events += "release;"; },
                                   .busy = [this](bool busy) { events += busy ? "busy;" : "idle;"; }});
    if (restored) chooser->RestoreChoice({midi->Api(), *restored});
    chooser->Relist();
  }

  // The list as the window would show it: the names, the selected one in brackets.
  std::string Shown() const {
    std::string shown;
    for (int i = 0; i < static_cast<int>(chooser->Ports().size()); ++i) {
      const std::string name = chooser->Ports()[static_cast<std::size_t>(i)].name.toStdString();
      shown += (i == chooser->Selected() ? "[" + name + "]" : name) + " ";
    }
    return shown;
  }

  std::shared_ptr<FakeMidiService> midi;
  std::unique_ptr<TMidiInput> input;
  std::unique_ptr<PortChooser> chooser;
  std::string events;
};

TEST_F(PortChooserTest, StartsWithTheFirstPortAndKeepsTheSelectionByIdentity) {
  Start({"a", "b"});
  EXPECT_EQ(Shown(), "[a] b ");
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(midi->Log(), "open a;");
  EXPECT_EQ(events, "busy;release;idle;");

  midi->ClearLog();
  midi->SetPorts({"c", "b", "a"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "c b [a] ");
  EXPECT_EQ(midi->Log(), "");  // nothing reopened

  chooser->Choose(1);
  EXPECT_EQ(Shown(), "c [b] a ");
  EXPECT_EQ(midi->OpenPort(), "b");
  EXPECT_EQ(chooser->PortName(), "b");
}

TEST_F(PortChooserTest, AVanishedPortIsLostUntilItReturnsEvenIfAnotherIsThere) {
  Start({"a", "b"});
  events.clear();
  midi->SetPorts({"b"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  EXPECT_EQ(Shown(), "b ");  // "b" is not what was chosen
  EXPECT_EQ(events, "release;");
  EXPECT_EQ(chooser->PortName(), "a");

  // Listed again but not ready: still waiting, no error.
  midi->FailOpen("a", "not ready");
  midi->SetPorts({"b", "a"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  EXPECT_EQ(chooser->PortError(), "");

  midi->FailOpen("a", {});
  midi->ClearLog();
  midi->SetPorts({"a", "b"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(Shown(), "[a] b ");
  EXPECT_EQ(midi->Log(), "open a;");
}

// A player that vemo opened for want of a choice ends, and the next one (another name, which
// connects itself to vemo's own port) is heard: until the user chooses, a port that appears
// while the rules' port is away takes its place; one that was there already does not.
TEST_F(PortChooserTest, WhileTheRulesPortIsAwayAPortAsGoodThatAppearsTakesItsPlace) {
  Start({}, "script:vemo-in");
  midi->SetPorts({"player"});
  chooser->Relist();
  ASSERT_EQ(midi->OpenPort(), "player");
  midi->SetPorts({});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  events.clear();
  midi->SetPorts({"player 2"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "[player 2] vemo ");
  EXPECT_EQ(midi->OpenPort(), "player 2");
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(events, "busy;release;idle;");

  // The user's choice is waited for.
  chooser->Choose(0);
  midi->SetPorts({});
  chooser->Relist();
  midi->SetPorts({"player 3"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  EXPECT_EQ(Shown(), "player 3 vemo ");
}

TEST_F(PortChooserTest, OurOwnPortGivesWayToAMachinePortUntilTheUserChoosesIt) {
  Start({}, "script:vemo-in");
  EXPECT_EQ(Shown(), "[vemo] ");
  EXPECT_EQ(midi->OpenPort(), FakeMidiService::kOwnOpen);

  midi->SetPorts({"keys"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "[keys] vemo ");
  EXPECT_EQ(midi->OpenPort(), "keys");

  chooser->Choose(1);
  midi->ClearLog();
  midi->SetPorts({"new", "keys"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "new keys [vemo] ");
  EXPECT_EQ(midi->Log(), "");
}

TEST_F(PortChooserTest, MidiThroughGivesWayToAnyOtherPortUntilTheUserChoosesIt) {
  const std::string through = "Midi Through:Midi Through Port-0 14:0";
  Start({through});
  ASSERT_EQ(midi->OpenPort(), through);  // nothing better yet

  midi->SetPorts({through, "keys 20:0"});
  chooser->Relist();
  EXPECT_EQ(midi->OpenPort(), "keys 20:0");
  EXPECT_EQ(chooser->Selected(), 1);

  chooser->Choose(0);
  midi->ClearLog();
  midi->SetPorts({through, "keys 20:0", "pads 24:0"});
  chooser->Relist();
  EXPECT_EQ(midi->OpenPort(), through);
  EXPECT_EQ(midi->Log(), "");
}

// The port chosen in an earlier run counts as the user's choice once it is there; until then
// the rules choose, and a choice of this run wins over it.
TEST_F(PortChooserTest, AChoiceOfAnEarlierRunOpensWhenListedAndMeanwhileTheRulesChoose) {
  const auto choice = [this] { return chooser->UserChoice().value_or(MidiPortId{}).name; };

  Start({"a", "b"}, {}, "b");
  EXPECT_EQ(Shown(), "a [b] ");
  EXPECT_EQ(midi->Log(), "open b;");
  EXPECT_EQ(choice(), "b");

  Start({"a"}, {}, "b");
  EXPECT_EQ(Shown(), "[a] ");
  EXPECT_EQ(choice(), "b") << "kept for the next run while it is away";
  midi->SetPorts({"a", "b"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "a [b] ");
  EXPECT_EQ(midi->OpenPort(), "b");
  midi->SetPorts({"c", "a", "b"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "c a [b] ") << "a machine port that appears later does not replace it";
  midi->SetPorts({"c", "a"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost) << "it is the user's choice now: waited for, not replaced";

  Start({"a", "c"}, {}, "b");
  chooser->Choose(1);
  midi->SetPorts({"a", "c", "b"});
  chooser->Relist();
  EXPECT_EQ(Shown(), "a [c] b ");
  EXPECT_EQ(choice(), "c");
}

TEST_F(PortChooserTest, WithoutPortsNothingOpensAndTheFirstThatAppearsDoes) {
  Start({});
  EXPECT_EQ(chooser->State(), Port::NoPorts);
  EXPECT_EQ(chooser->Selected(), -1);
  EXPECT_EQ(midi->Log(), "");
  midi->SetPorts({"late"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(Shown(), "[late] ");
}

TEST_F(PortChooserTest, FailuresAreKeptInTheStateAndTheBusyHookIsBalanced) {
  Start({"one", "two"});
  midi->FailOpen("two", "busy elsewhere");
  events.clear();
  chooser->Choose(1);
  EXPECT_EQ(chooser->State(), Port::OpenFailed);
  EXPECT_EQ(chooser->PortError(), "busy elsewhere");
  EXPECT_EQ(Shown(), "one [two] ");
  EXPECT_EQ(events, "busy;release;idle;");

  chooser->Choose(0);
  ASSERT_EQ(chooser->State(), Port::Open);
  midi->RefuseNextClose("the service refused");
  midi->ClearLog();
  events.clear();
  chooser->Choose(1);
  EXPECT_EQ(midi->Log(), "close one;");  // the switch ends at the refusal
  EXPECT_EQ(events, "busy;release;idle;");
  EXPECT_EQ(chooser->State(), Port::OpenFailed);
  EXPECT_EQ(chooser->PortError(), "the service refused");
  EXPECT_EQ(chooser->TakeCloseRefusal(), "the service refused");
  EXPECT_EQ(chooser->TakeCloseRefusal(), "");  // once
}

// Another user's program makes a port named as the user's keyboard (the sequencer is shared):
// while the keyboard is away, and when nothing has been chosen, it is listed, marked, and never
// opened by itself; the keyboard is opened again when it returns.
TEST_F(PortChooserTest, AnotherUsersPortOfTheKeyboardsNameIsNeverOpenedByItself) {
  Start({"keys"}, "vemo:in", {}, {{"keys", "card 1"}});
  EXPECT_EQ(Shown(), "[keys] vemo ");
  midi->ClearLog();

  midi->SetOwner("keys", "user 65534", true);
  midi->SetPorts({"keys"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  EXPECT_EQ(Shown(), "keys（其他用户的端口） vemo ");
  EXPECT_EQ(midi->OpenPort(), "");
  EXPECT_EQ(midi->Log(), "close keys;");

  // The keyboard returns; the other user's port now comes second under its name.
  midi->SetOwner("keys (2)", "user 65534", true);
  midi->SetOwner("keys", "card 1", false);
  midi->SetPorts({"keys", "keys (2)"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(Shown(), "[keys] keys (2)（其他用户的端口） vemo ");
  EXPECT_EQ(midi->OpenPort(), "keys");
}

// Another user's ports at start, one named as the saved choice, one named "vemo": vemo's own
// port opens; another user's port that appears later does not take its place, and one opens
// only when chosen, and is not opened again by itself when it returns.
TEST_F(PortChooserTest, AnotherUsersPortOpensOnlyWhenTheUserChoosesIt) {
  Start({"keys", "vemo"}, "vemo:in", "keys", {{"keys", "user 65534", true}, {"vemo", "user 65534", true}});
  EXPECT_EQ(Shown(), "keys（其他用户的端口） vemo（其他用户的端口） [vemo] ");
  EXPECT_EQ(midi->OpenPort(), FakeMidiService::kOwnOpen);

  midi->SetOwner("player", "user 65534", true);
  midi->SetPorts({"keys", "vemo", "player"});
  chooser->Relist();
  EXPECT_EQ(midi->OpenPort(), FakeMidiService::kOwnOpen);

  chooser->Choose(0);
  EXPECT_EQ(chooser->State(), Port::Open);
  EXPECT_EQ(midi->OpenPort(), "keys");
  EXPECT_EQ(chooser->UserChoice(), (MidiPortId{"SCRIPT", "keys", "user 65534"}));

  midi->SetPorts({"vemo", "player"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  midi->SetPorts({"keys", "vemo", "player"});
  chooser->Relist();
  EXPECT_EQ(chooser->State(), Port::Lost);
  EXPECT_EQ(midi->OpenPort(), "");
}

// A choice saved in an earlier run opens a port of its name whose owner is of the same kind: a
// device of any card (a USB keyboard may get another number at the next boot), a program of
// the same user; never another user's.
TEST_F(PortChooserTest, AnEarlierRunsChoiceOpensOnlyAPortWhoseOwnerIsOfTheSameKind) {
  struct Case {
    const char* what;
    MidiPortId saved;
    std::string owner;  // of the listed port "keys"
    bool foreign;
    bool opens;
  };
  const Case cases[] = {
      {"the same card", {"SCRIPT", "keys", "card 1"}, "card 1", false, true},
      {"another card", {"SCRIPT", "keys", "card 1"}, "card 2", false, true},
      {"a device saved, a program listed", {"SCRIPT", "keys", "card 1"}, "user 0", false, false},
      {"a program of the same user", {"SCRIPT", "keys", "user 0"}, "user 0", false, true},
      {"saved without an owner", {"SCRIPT", "keys"}, "card 1", false, true},
      {"another user's, saved without an owner", {"SCRIPT", "keys"}, "user 65534", true, false},
      {"another user's, chosen in the earlier run", {"SCRIPT", "keys", "user 65534"}, "user 65534", true, false},
  };
  for (const Case& c : cases) {
    Start({"other", "keys"}, {}, {}, {{"keys", c.owner, c.foreign}, {"other", "card 3"}});
    midi->ClearLog();
    chooser->RestoreChoice(c.saved);
    chooser->Relist();
    EXPECT_EQ(midi->OpenPort(), c.opens ? "keys" : "other") << c.what;
  }
}

}  // namespace
}  // namespace vemo
