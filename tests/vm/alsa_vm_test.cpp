// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI input component on the ALSA sequencer of a real kernel: virtual raw MIDI devices
// (snd-virmidi) stand in for USB keyboards, other sequencer clients for players and for
// other users' programs.
#include <alsa/asoundlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alsa_tools.h"
#include "platform/midi/alsa_backend.h"
#include "platform/midi/midi_input.h"
#include "support/midi_test_util.h"
#include "vm_support.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<TMidiInput> AlsaInput() {
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(std::make_unique<AlsaBackend>());
  return std::make_unique<TMidiInput>(std::move(backends));
}

std::vector<std::string> Listed(const TMidiInput& input) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < input.DeviceCount(); ++i) names.push_back(input.PortName(i).toStdString());
  return names;
}

void OpenAndStart(TMidiInput& input, const std::string& name) {
  const int index = input.IndexOf({"ALSA", name});
  ASSERT_GE(index, 0) << name << " is not listed";
  input.SetDeviceID(static_cast<std::uint32_t>(index));
  ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
  input.Start();
}

void OpenOwnPort(TMidiInput& input) {
  for (std::uint32_t i = 0; i < input.DeviceCount(); ++i) {
    if (!input.IsOwnPort(i)) continue;
    input.SetDeviceID(i);
    ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
    input.Start();
    return;
  }
  FAIL() << "vemo's own port is not listed";
}

// Re-lists on every PortsChanged until `done` holds for the listing.
template <class Predicate>
bool WaitForListing(TMidiInput& input, Recorder& recorder, Predicate done) {
  int seen = -1;
  return RunUntil(
      [&] {
        if (recorder.portsChanged == seen) return false;
        seen = recorder.portsChanged;
        input.RefreshPorts();
        return done(Listed(input));
      },
      20s);
}

bool HasPort(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits for the input to go quiet and returns what arrived.
std::vector<Event> Settle(Recorder& recorder, std::size_t atLeast) {
  RunUntil([&] { return recorder.events.size() >= atLeast; }, 20s);
  std::size_t count = 0;
  do {
    count = recorder.events.size();
    RunFor(300ms);
  } while (recorder.events.size() != count);
  return recorder.events;
}

class AlsaVm : public ::testing::Test {
 protected:
  void SetUp() override { VEMO_SKIP_UNLESS_IN_VM(); }
};

TEST_F(AlsaVm, ListsPortsByTheirNamesAndFollowsThem) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  EXPECT_EQ(Listed(*input), (std::vector<std::string>{"Midi Through Port-0", "VirMIDI 0-0", "VirMIDI 0-1",
                                                       "VirMIDI 0-2", "VirMIDI 0-3", "vemo"}));
  EXPECT_TRUE(input->UnavailableServices().isEmpty());
  {
    SeqClient player("test player", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    ASSERT_TRUE(player.IsOpen());
    EXPECT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "test player"); }));
  }
  EXPECT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return !HasPort(names, "test player"); }));
}

// Only timing clock and active sensing are dropped, as on JACK: start, continue, stop and reset
// are input.
TEST_F(AlsaVm, DeliversEveryMessageInOrderAndDropsOnlyClockAndSensing) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  ASSERT_TRUE(keyboard.IsOpen());

  Bytes bytes = {0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x50, 0x3C, 0x00,  // running status, velocity 0
                 0x80, 0x3E, 0x40};
  std::vector<Event> expected = {{0x90, 0x3C, 0x64, {}}, {0x90, 0x3E, 0x50, {}}, {0x90, 0x3C, 0x00, {}},
                                 {0x80, 0x3E, 0x40, {}}};
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const auto note = static_cast<std::uint8_t>(0x40 + channel);
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x90 | channel), note, 0x7F,
                               static_cast<std::uint8_t>(0x80 | channel), note, 0x00});
    expected.push_back({static_cast<std::uint8_t>(0x90 | channel), note, 0x7F, {}});
    expected.push_back({static_cast<std::uint8_t>(0x80 | channel), note, 0x00, {}});
  }
  bytes.insert(bytes.end(), {0xA1, 0x40, 0x20, 0xB2, 0x40, 0x7F, 0xC3, 0x05, 0xFE, 0xD4, 0x33, 0xE5, 0x00, 0x40});
  expected.insert(expected.end(), {{0xA1, 0x40, 0x20, {}}, {0xB2, 0x40, 0x7F, {}}, {0xC3, 0x05, 0x00, {}},
                                   {0xD4, 0x33, 0x00, {}}, {0xE5, 0x00, 0x40, {}}});
  // A short system-exclusive message with a clock byte inside, then one of 600 bytes, which the
  // sequencer hands over in pieces.
  bytes.insert(bytes.end(), {0xF0, 0x7E, 0x7F, 0xF8, 0x06, 0x01, 0xF7});
  expected.push_back({0xF0, 0, 0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}});
  Bytes longSysex = {0xF0};
  for (int i = 0; i < 598; ++i) longSysex.push_back(static_cast<std::uint8_t>(i % 128));
  longSysex.push_back(0xF7);
  bytes.insert(bytes.end(), longSysex.begin(), longSysex.end());
  expected.push_back({0xF0, 0, 0, longSysex});
  bytes.insert(bytes.end(), {0xF2, 0x10, 0x20, 0xFA, 0xFB, 0xFC, 0xFF, 0xF3, 0x04, 0x91, 0x45, 0x01});
  expected.insert(expected.end(), {{0xF2, 0x10, 0x20, {}}, {0xFA, 0x00, 0x00, {}}, {0xFB, 0x00, 0x00, {}},
                                   {0xFC, 0x00, 0x00, {}}, {0xFF, 0x00, 0x00, {}}, {0xF3, 0x04, 0x00, {}},
                                   {0x91, 0x45, 0x01, {}}});

  ASSERT_TRUE(keyboard.Write(bytes));
  EXPECT_EQ(Settle(recorder, expected.size()), expected);
  EXPECT_EQ(input->DroppedCount(), 0u);
  EXPECT_EQ(recorder.offThread, 0);
}

TEST_F(AlsaVm, BoundsSystemExclusiveBeforeJoiningIt) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  input->SetSysexBufferSize(64);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  Bytes bytes = {0xF0};
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 100));
  bytes.insert(bytes.end(), {0xF7, 0x90, 0x3C, 0x40});
  ASSERT_TRUE(keyboard.Write(bytes));
  const auto events = Settle(recorder, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].sysex, Bytes(bytes.begin(), bytes.begin() + 64));
  EXPECT_EQ(events[1], (Event{0x90, 0x3C, 0x40, {}}));
  EXPECT_EQ(input->TruncatedCount(), 1u);
}

// Realtime bytes may come anywhere, also inside a system-exclusive message: the sequencer
// hands them over as events of their own between its pieces, and the message stays whole.
// Start, stop and reset are input as they come; clock and sensing are dropped.
TEST_F(AlsaVm, RealtimeBytesInsideALongSystemExclusiveMessageLeaveItWhole) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  Bytes sysex = {0xF0};
  for (int i = 0; i < 598; ++i) sysex.push_back(static_cast<std::uint8_t>(i % 128));
  sysex.push_back(0xF7);
  Bytes bytes = sysex;
  // Clock in the first piece, clock, sensing, start and stop after it, reset near the end.
  for (const auto& [at, realtime] : std::vector<std::pair<std::size_t, std::uint8_t>>{
           {590, 0xFF}, {400, 0xFC}, {399, 0xFA}, {300, 0xFE}, {280, 0xF8}, {10, 0xF8}}) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), realtime);
  }
  bytes.insert(bytes.end(), {0x90, 0x3C, 0x40});
  ASSERT_TRUE(keyboard.Write(bytes));
  EXPECT_EQ(Settle(recorder, 5), (std::vector<Event>{{0xFA, 0, 0, {}},
                                                      {0xFC, 0, 0, {}},
                                                      {0xFF, 0, 0, {}},
                                                      {0xF0, 0, 0, sysex},
                                                      {0x90, 0x3C, 0x40, {}}}));
}

// Every note that sounded is released, at a steady high rate (which arrives whole) and at once
// (where the queue drops presses).
TEST_F(AlsaVm, AFloodLosesNoRelease) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  constexpr int kNotes = 3000;
  const auto notes = [](int first, int count) {
    Bytes bytes;
    for (int i = first; i < first + count; ++i) {
      const auto channel = static_cast<std::uint8_t>(i % 16);
      const auto note = static_cast<std::uint8_t>(i % 128);
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x90 | channel), note, 0x40,
                                 static_cast<std::uint8_t>(0x80 | channel), note, 0x00});
    }
    return bytes;
  };
  const auto sounding = [](const std::vector<Event>& events) {
    std::map<int, int> count;
    for (const auto& event : events) {
      const int key = (event.status & 0x0F) << 8 | event.firstData;
      if ((event.status & 0xF0) == 0x90) ++count[key];
      if ((event.status & 0xF0) == 0x80) --count[key];
    }
    return static_cast<int>(std::count_if(count.begin(), count.end(), [](const auto& entry) { return entry.second > 0; }));
  };

  // 2,000 messages a second for 3 s, twice what a MIDI cable carries.
  for (int i = 0; i < kNotes; i += 10) {
    ASSERT_TRUE(keyboard.Write(notes(i, 10)));
    RunFor(10ms);
  }
  auto events = Settle(recorder, 2 * kNotes);
  EXPECT_EQ(events.size(), std::size_t{2} * kNotes);
  EXPECT_EQ(sounding(events), 0);

  recorder.events.clear();
  ASSERT_TRUE(keyboard.Write(notes(0, 10 * kNotes)));
  events = Settle(recorder, 1);
  EXPECT_EQ(sounding(events), 0);
  std::printf("flood: %zu of %d messages at 2,000/s; %zu of %d at once (vemo dropped %llu presses)\n",
              std::size_t{2} * kNotes, 2 * kNotes, events.size(), 20 * kNotes,
              static_cast<unsigned long long>(input->DroppedCount()));
}

TEST_F(AlsaVm, OwnPortTakesWhatIsConnectedToItOnlyWhileChosen) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenOwnPort(*input);
  ASSERT_EQ(std::system("aconnect 'Virtual Raw MIDI 0-0' vemo:0"), 0) << "aconnect could not connect to vemo";
  RawMidiDevice keyboard(0, 0);
  RawMidiDevice other(0, 1);
  ASSERT_TRUE(keyboard.Write({0x90, 0x3C, 0x64}));
  EXPECT_EQ(Settle(recorder, 1), (std::vector<Event>{{0x90, 0x3C, 0x64, {}}}));

  // Another port chosen: what still arrives at "vemo" is not heard.
  input->Close();
  OpenAndStart(*input, "VirMIDI 0-1");
  ASSERT_TRUE(keyboard.Write({0x90, 0x3D, 0x64}));
  ASSERT_TRUE(other.Write({0x90, 0x3E, 0x64}));
  EXPECT_EQ(Settle(recorder, 2), (std::vector<Event>{{0x90, 0x3C, 0x64, {}}, {0x90, 0x3E, 0x64, {}}}));
  EXPECT_EQ(std::system("aconnect -d 'Virtual Raw MIDI 0-0' vemo:0"), 0);
}

// What another program (another user's, too) tries, with "VirMIDI 0-0" chosen; returns a bit
// for each attempt the sequencer let through that should have been refused.
int Intrude() {
  SeqClient intruder("intruder", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
  if (!intruder.IsOpen()) return 64;
  const SeqAddress input = intruder.Find(AlsaBackend::kClientName, AlsaBackend::kInputPortName);
  const SeqAddress announcements = intruder.Find(AlsaBackend::kClientName, AlsaBackend::kAnnouncePortName);
  const SeqAddress own = intruder.Find(AlsaBackend::kClientName, AlsaBackend::kOwnPortName);
  const SeqAddress keyboard = intruder.Find("Virtual Raw MIDI 0-1", "VirMIDI 0-1");
  if (input.client < 0 || announcements.client < 0 || own.client < 0 || keyboard.client < 0) return 128;
  int accepted = 0;
  // Writing straight to the ports is allowed by the sequencer; vemo must not listen.
  intruder.SendNoteOn(input, 0, 0x50, 0x7F);
  intruder.SendNoteOn(input, 0, 0x51, 0x7F, /*claimedSourcePort=*/0);
  intruder.SendNoteOn(own, 0, 0x52, 0x7F);
  intruder.SendPortStart(announcements);
  // The largest event the sequencer will queue for vemo (about 55 KB): it must not hold up what
  // comes behind it.
  for (std::size_t size = 60000; size >= 1000; size -= 1000) {
    if (intruder.SendSysex(input, size) >= 0) break;
  }
  // Subscribing is refused outright, for us or for a third port.
  if (intruder.Connect(intruder.Address(), input) >= 0) accepted |= 1;
  if (intruder.Connect(keyboard, input) >= 0) accepted |= 2;
  if (intruder.Connect(intruder.Address(), announcements) >= 0) accepted |= 4;
  // The own port is there to be connected to, but it is not the chosen one.
  if (intruder.Connect(intruder.Address(), own) >= 0) intruder.SendNoteOnToSubscribers(0, 0x53, 0x7F);
  return accepted;
}

TEST_F(AlsaVm, OnlyTheChosenSourceIsHeardWhoeverWrites) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenOwnPort(*input);  // makes "vemo" exist
  input->Close();
  OpenAndStart(*input, "VirMIDI 0-0");
  RunFor(200ms);
  const int changesBefore = recorder.portsChanged;

  EXPECT_EQ(Intrude(), 0) << "as root";
  EXPECT_EQ(RunAsNobody(Intrude, 20s), 0) << "as nobody";
  RawMidiDevice keyboard(0, 0);
  ASSERT_TRUE(keyboard.Write({0x90, 0x3C, 0x64}));
  EXPECT_EQ(Settle(recorder, 1), (std::vector<Event>{{0x90, 0x3C, 0x64, {}}}));
  // Only real clients coming and going count (the intruders'); the fake announcement did not
  // add any: each intruder causes at most its start and its exit.
  EXPECT_LE(recorder.portsChanged - changesBefore, 4);
}

// A program that deletes its output port and makes it again at once under the same name (as
// one does when it restarts its MIDI output): the port counts as lost, although its name never
// left the list, and is opened again; what comes from its old address is not heard any more.
TEST_F(AlsaVm, ASourcePortMadeAgainUnderItsNameIsLostAndOpenedAgain) {
  struct Case {
    const char* what;
    int number;  // of the new port; -1: the sequencer's choice, the old number
  };
  for (const Case& remade : {Case{"at the same address", -1}, Case{"at another address", 5}}) {
    SCOPED_TRACE(remade.what);
    auto input = AlsaInput();
    Recorder recorder(*input);
    SeqClient source("test source", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "test source"); }));
    OpenAndStart(*input, "test source");
    const SeqAddress vemoInput = source.Find(AlsaBackend::kClientName, AlsaBackend::kInputPortName);
    const SeqAddress old = source.Address();
    ASSERT_EQ(source.SendNoteOnToSubscribers(0, 0x3C, 0x64), 0);
    ASSERT_EQ(Settle(recorder, 1).size(), 1u);

    ASSERT_GE(source.RemakePort(remade.number), 0);
    EXPECT_TRUE(RunUntil([&] { return recorder.lost == 1; }, 20s)) << "vemo stayed on the deleted port";
    EXPECT_FALSE(input->IsOpen());
    ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "test source"); }));
    ASSERT_TRUE(input->Open()) << input->LastOpenError().toStdString();
    input->Start();
    EXPECT_TRUE(source.ReadBy(source.Address(), AlsaBackend::kClientName));
    ASSERT_EQ(source.SendNoteOnToSubscribers(0, 0x3D, 0x64), 0);
    if (old.port != source.Address().port) source.SendNoteOn(vemoInput, 0, 0x3E, 0x64, old.port);
    EXPECT_EQ(Settle(recorder, 2), (std::vector<Event>{{0x90, 0x3C, 0x64, {}}, {0x90, 0x3D, 0x64, {}}}));
  }
}

// Notes with a duration (SND_SEQ_EVENT_NOTE) never reach a reader as such: the kernel refuses
// one sent straight, and its queue hands one on as a note-on and, the duration later, a note-off
// with the note's release velocity.
TEST_F(AlsaVm, ANoteWithADurationArrivesAsANoteOnAndANoteOff) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  SeqClient source("test source", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
  ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "test source"); }));
  OpenAndStart(*input, "test source");
  EXPECT_EQ(source.SendNoteWithDuration(0, 0x3C, 0x64, 300, /*direct=*/true), -EINVAL);
  ASSERT_EQ(source.SendNoteWithDuration(1, 0x3E, 0x64, 300), 0);
  EXPECT_EQ(Settle(recorder, 2), (std::vector<Event>{{0x91, 0x3E, 0x64, {}}, {0x81, 0x3E, 0x20, {}}}));
}

// Anyone who may use the sequencer can write to vemo's ports faster than it reads: the kernel
// then drops vemo's whole input queue, the chosen source's messages with it (it cannot filter
// by sender before queueing). vemo answers by releasing what it held, so that no key whose
// release was dropped stays down; the flood itself is never heard.
TEST_F(AlsaVm, AFloodFromAnotherUserReleasesHeldNotesAndIsNotHeard) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  ASSERT_TRUE(keyboard.Write({0x90, 0x3C, 0x64}));
  ASSERT_EQ(Settle(recorder, 1).size(), 1u);
  const int result = RunAsNobody(
      [] {
        SeqClient intruder("intruder", SND_SEQ_PORT_CAP_READ);
        const SeqAddress to = intruder.Find(AlsaBackend::kClientName, AlsaBackend::kInputPortName);
        if (to.client < 0) return 1;
        std::printf("the intruder wrote %d of 20,000 note-ons\n", intruder.Flood(to, 20000));
        std::fflush(stdout);  // the child ends with _exit
        return 0;
      },
      60s);
  ASSERT_EQ(result, 0);
  const auto events = Settle(recorder, 2);
  for (const auto& event : events) EXPECT_NE(event.secondData, 0x7F) << "the flood was heard: " << event;
  std::printf("after the flood: %zu events, the held note %s\n", events.size(),
              events.size() == 2 && events[1] == Event{0x80, 0x3C, 0x00, {}} ? "released by vemo" : "not released");
  ASSERT_TRUE(keyboard.Write({0x80, 0x3C, 0x00, 0x90, 0x3D, 0x64}));
  EXPECT_EQ(Settle(recorder, events.size() + 1).back(), (Event{0x90, 0x3D, 0x64, {}})) << "deaf after the flood";
}

// One system-exclusive message from another user larger than vemo's input pool: the kernel
// drops vemo's input. What a key is held by, a note or a pedal (a controller at 64 or above),
// is let go of all the same.
TEST_F(AlsaVm, AnOverflowFromAnotherUserLetsGoOfHeldNotesAndPedals) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  OpenAndStart(*input, "VirMIDI 0-0");
  RawMidiDevice keyboard(0, 0);
  ASSERT_TRUE(keyboard.Write({0x90, 0x3C, 0x64, 0xB0, 0x40, 0x7F, 0xB1, 0x42, 0x40, 0xB0, 0x43, 0x7F, 0xB0, 0x43, 0x3F}));
  ASSERT_EQ(Settle(recorder, 5).size(), 5u);
  const int result = RunAsNobody(
      [] {
        SeqClient intruder("intruder", SND_SEQ_PORT_CAP_READ);
        const SeqAddress to = intruder.Find(AlsaBackend::kClientName, AlsaBackend::kInputPortName);
        if (to.client < 0) return 1;
        intruder.SendSysex(to, 200000);
        return 0;
      },
      60s);
  ASSERT_EQ(result, 0);
  const auto events = Settle(recorder, 7);
  ASSERT_GE(events.size(), 5u);
  std::multiset<std::vector<int>> released;
  for (auto event = events.begin() + 5; event != events.end(); ++event) {
    released.insert({event->status, event->firstData, event->secondData});
  }
  EXPECT_EQ(released, (std::multiset<std::vector<int>>{{0x80, 0x3C, 0x00}, {0xB0, 0x40, 0x00}, {0xB1, 0x42, 0x00}}));
  ASSERT_TRUE(keyboard.Write({0x90, 0x3D, 0x64}));
  EXPECT_EQ(Settle(recorder, events.size() + 1).back(), (Event{0x90, 0x3D, 0x64, {}})) << "deaf after the overflow";
}

// Another user's program makes ports named as a keyboard and as vemo's own: they are listed
// after the user's own under their names, marked, with their owner in their identity, so that
// neither is ever taken for the user's port of that name; opening the keyboard's identity reads
// the keyboard.
TEST_F(AlsaVm, AnotherUsersPortsAreMarkedAndNeverTakenForTheUsersOwn) {
  auto input = AlsaInput();
  Recorder recorder(*input);
  NobodysPorts nobody({"VirMIDI 0-0", "vemo"});
  ASSERT_TRUE(nobody.Ready());
  ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return names.size() == 8; }));
  EXPECT_EQ(Listed(*input), (std::vector<std::string>{"Midi Through Port-0", "VirMIDI 0-0", "VirMIDI 0-1",
                                                       "VirMIDI 0-2", "VirMIDI 0-3",
                                                       "VirMIDI 0-0 (2)（其他用户的端口）",
                                                       "vemo（其他用户的端口）", "vemo"}));
  std::vector<std::string> owners;
  std::vector<bool> foreign;
  for (std::uint32_t i = 0; i < input->DeviceCount(); ++i) {
    owners.push_back(input->PortId(i).owner);
    foreign.push_back(input->IsForeignPort(i));
  }
  EXPECT_EQ(owners, (std::vector<std::string>{"kernel", "card 0", "card 0", "card 0", "card 0", "user 65534",
                                              "user 65534", ""}));
  EXPECT_EQ(foreign, (std::vector<bool>{false, false, false, false, false, true, true, false}));
  EXPECT_EQ(input->IndexOf({"ALSA", "vemo"}), 7);

  const int keyboard = input->IndexOf({"ALSA", "VirMIDI 0-0", "card 0"});
  ASSERT_EQ(keyboard, 1);
  input->SetDeviceID(static_cast<std::uint32_t>(keyboard));
  ASSERT_TRUE(input->Open()) << input->LastOpenError().toStdString();
  input->Start();
  RawMidiDevice device(0, 0);
  ASSERT_TRUE(device.Write({0x90, 0x3C, 0x64}));
  for (const auto& event : Settle(recorder, 1)) EXPECT_EQ(event, (Event{0x90, 0x3C, 0x64, {}}));
}

// Plugging out and in, with the port coming back under new client numbers.
class AlsaHotPlug : public AlsaVm {
 protected:
  void TearDown() override {
    if (!InVm()) return;
    UnplugVirmidi();
    EXPECT_EQ(PlugVirmidi(), "");
  }
};

TEST_F(AlsaHotPlug, APortThatReturnsUnderNewNumbersReopensByName) {
  ASSERT_TRUE(UnplugVirmidi());
  auto input = AlsaInput();
  Recorder recorder(*input);
  ASSERT_EQ(PlugVirmidi("index=30"), "");
  ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "VirMIDI 30-0"); }));
  SeqClient observer("observer", 0);
  const SeqAddress before = observer.Find("Virtual Raw MIDI 30-0", "VirMIDI 30-0");
  OpenAndStart(*input, "VirMIDI 30-0");
  {
    RawMidiDevice keyboard(30, 0);
    ASSERT_TRUE(keyboard.Write({0x90, 0x3C, 0x64}));
  }
  ASSERT_EQ(Settle(recorder, 1).size(), 1u);

  ASSERT_TRUE(UnplugVirmidi());
  ASSERT_TRUE(RunUntil([&] { return recorder.lost == 1; }, 20s)) << "the loss was not noticed";
  EXPECT_FALSE(input->IsOpen());
  SeqClient squatter("squatter", 0);  // takes the first free number: the keyboard's
  ASSERT_EQ(PlugVirmidi("index=30"), "");
  ASSERT_TRUE(WaitForListing(*input, recorder, [](const auto& names) { return HasPort(names, "VirMIDI 30-0"); }));
  const SeqAddress after = observer.Find("Virtual Raw MIDI 30-0", "VirMIDI 30-0");
  EXPECT_NE(after.client, before.client) << "the test meant to give the port a new number";
  EXPECT_EQ(input->ProductName().toStdString(), "VirMIDI 30-0");
  ASSERT_TRUE(input->Open()) << input->LastOpenError().toStdString();
  input->Start();
  RawMidiDevice keyboard(30, 0);
  ASSERT_TRUE(keyboard.Write({0x80, 0x3C, 0x00}));
  EXPECT_EQ(Settle(recorder, 2), (std::vector<Event>{{0x90, 0x3C, 0x64, {}}, {0x80, 0x3C, 0x00, {}}}));
}

}  // namespace
}  // namespace vemo::test
