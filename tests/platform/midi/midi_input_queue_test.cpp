// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI input component over a scripted service: the queue between the MIDI thread and
// the Qt thread, port selection and the service's failures. No server needed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/key_translator.h"
#include "platform/midi/midi_input.h"
#include "support/fake_midi_service.h"
#include "support/midi_test_util.h"
#include "support/recording_key_output.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// An open, started component on the fake port "in".
struct OpenInput {
  std::shared_ptr<FakeMidiService> script;
  std::unique_ptr<TMidiInput> input;

  explicit OpenInput(std::vector<std::string> ports = {"in"})
      : script(std::make_shared<FakeMidiService>(std::move(ports))) {
    std::vector<std::unique_ptr<MidiBackend>> backends;
    backends.push_back(script->Backend());
    input = std::make_unique<TMidiInput>(std::move(backends));
  }
  void OpenAndStart() {
    ASSERT_TRUE(input->Open()) << input->LastOpenError().toStdString();
    input->Start();
  }
};

// A pitch bend carrying a 14-bit sequence number: a message that never lets go of a key.
Bytes Counter(int i) {
  return {0xE0, static_cast<std::uint8_t>((i >> 7) & 0x7F), static_cast<std::uint8_t>(i & 0x7F)};
}
Event CounterEvent(int i) {
  const Bytes b = Counter(i);
  return {b[0], b[1], b[2], {}};
}

TEST(MidiInputQueue, DeliversInOrderOnTheQtThreadAndDropsClockAndSensing) {
  OpenInput fixture;
  fixture.OpenAndStart();
  Recorder recorder(*fixture.input);

  const std::vector<Bytes> sent = {
      {0x90, 0x3C, 0x64}, {0xF8}, {0x80, 0x3C, 0x40}, {0xFE}, {0x90, 0x3E, 0x00},
      {0xB0, 0x40, 0x7F}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF8}, {0xC5, 0x07},
      {0x3C, 0x40},  // a data byte without status: not a message
      {0xE0, 0x00, 0x40}};
  std::thread midiThread([&] {
    for (const Bytes& bytes : sent) fixture.script->Deliver(bytes, 7);
  });
  midiThread.join();

  const std::vector<Event> expected = {
      {0x90, 0x3C, 0x64, {}}, {0x80, 0x3C, 0x40, {}}, {0x90, 0x3E, 0x00, {}}, {0xB0, 0x40, 0x7F, {}},
      {0xF0, 0x00, 0x00, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, {0xC5, 0x07, 0x00, {}}, {0xE0, 0x00, 0x40, {}}};
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= expected.size(); }, 5s));
  RunFor(50ms);
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(recorder.notifications, static_cast<int>(expected.size()));
  EXPECT_EQ(recorder.offThread, 0);
  EXPECT_EQ(recorder.empty, 0);
  EXPECT_EQ(recorder.timeStamps, std::vector<std::uint32_t>(expected.size(), 7));
  EXPECT_EQ(fixture.input->DroppedCount(), 0u);
  EXPECT_EQ(fixture.input->TakeEvent(), nullptr);
}

// A busy Qt thread can hand out what came in meanwhile without waiting for the wake-up; the
// wake-up then finds nothing, so no event is handed out twice.
TEST(MidiInputQueue, WhatWaitsCanBeHandedOutBeforeTheWakeUp) {
  OpenInput fixture;
  fixture.OpenAndStart();
  Recorder recorder(*fixture.input);
  fixture.input->DeliverWaiting();  // nothing waits
  std::thread midiThread([&] {
    for (int i = 0; i < 3; ++i) fixture.script->Deliver(Counter(i), 0);
  });
  midiThread.join();

  fixture.input->DeliverWaiting();  // no event loop has run since
  EXPECT_EQ(recorder.events, (std::vector<Event>{CounterEvent(0), CounterEvent(1), CounterEvent(2)}));
  RunFor(50ms);
  EXPECT_EQ(recorder.notifications, 3);
  EXPECT_EQ(recorder.empty, 0);
}

TEST(MidiInputQueue, FullQueueDropsPressesButKeepsEveryRelease) {
  OpenInput fixture;
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  FakeMidiService& midi = *fixture.script;
  ASSERT_EQ(input.Capacity(), 1024);

  // The Qt thread is busy: nothing is taken while the MIDI thread fills the queue.
  for (int i = 0; i < 1024; ++i) midi.Deliver(Counter(i));
  midi.Deliver({0x90, 0x3C, 0x64});  // press: dropped
  midi.Deliver({0x80, 0x3C, 0x40});  // release: kept
  midi.Deliver({0x91, 0x3D, 0x00});  // note-on with velocity 0 on channel 2: a release, kept
  midi.Deliver({0xB0, 0x01, 0x42});  // a controller at 64 or above, a press: dropped
  midi.Deliver({0x80, 0x3C, 0x10});  // the same note again: replaces the kept one
  midi.Deliver({0xF8});              // clock: not counted as dropped
  EXPECT_EQ(input.DroppedCount(), 2u);

  // Room in the ring, but the kept releases are older than anything that comes now.
  auto first = input.TakeEvent();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ((Event{first->Status, first->FirstData, first->SecondData, {}}), CounterEvent(0));
  midi.Deliver({0x92, 0x3E, 0x64});  // press: dropped, it may not overtake the releases
  EXPECT_EQ(input.DroppedCount(), 3u);

  Recorder recorder(input);
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= 1023 + 2; }, 10s));
  RunFor(50ms);
  ASSERT_EQ(recorder.events.size(), 1023u + 2u);
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(recorder.events[static_cast<std::size_t>(i - 1)], CounterEvent(i));
  const std::multiset<std::vector<int>> releases = {
      {recorder.events[1023].status, recorder.events[1023].firstData, recorder.events[1023].secondData},
      {recorder.events[1024].status, recorder.events[1024].firstData, recorder.events[1024].secondData}};
  EXPECT_EQ(releases, (std::multiset<std::vector<int>>{{0x80, 0x3C, 0x10}, {0x91, 0x3D, 0x00}}));
  EXPECT_GE(recorder.overflows, 1);
  EXPECT_EQ(recorder.empty, 0);

  // Drained: presses are queued again.
  midi.Deliver({0x90, 0x40, 0x01});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 1026; }, 5s));
  EXPECT_EQ(recorder.events.back(), (Event{0x90, 0x40, 0x01, {}}));
  EXPECT_EQ(input.DroppedCount(), 3u);
}

// The translator's reading of a release (any first data byte, missing data bytes read as 0)
// is the queue's: a release kept under overflow comes out as the same message and lifts the
// key its press put down.
TEST(MidiInputQueue, EveryReleaseTheTranslatorKnowsSurvivesAFullQueueUnchanged) {
  struct Case {
    const char* name;
    Bytes press;
    Bytes release;
    Event expected;
  };
  const std::vector<Case> cases = {
      {"note-off of a note above 0x7F", {0x90, 0xC3, 0x7F}, {0x80, 0xC3, 0x00}, {0x80, 0xC3, 0x00, {}}},
      {"note-on without velocity above 0x7F", {0x9F, 0xFF, 0x7F}, {0x9F, 0xFF, 0x00}, {0x9F, 0xFF, 0x00, {}}},
      {"two-byte note-on", {0x90, 0x44, 0x7F}, {0x90, 0x44}, {0x90, 0x44, 0x00, {}}},
      {"one-byte note-off", {0x90, 0x00, 0x7F}, {0x80}, {0x80, 0x00, 0x00, {}}},
      {"two-byte note-off on channel 4", {0x93, 0x30, 0x7F}, {0x83, 0x30}, {0x83, 0x30, 0x00, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenInput fixture;
    fixture.OpenAndStart();
    RecordingKeyOutput output;
    KeyTranslator translator(output);
    translator.ApplyKeyMap(u"c3=z\r\nff=y\r\n44=x\r\n00=w\r\n30=v");

    fixture.script->Deliver(c.press);
    for (int i = 0; i < 1100; ++i) fixture.script->Deliver(Counter(i));  // the ring fills
    fixture.script->Deliver(c.release);
    EXPECT_EQ(fixture.input->DroppedCount(), 1100u - 1023u);

    Event last;
    while (const auto event = fixture.input->TakeEvent()) {
      last = {event->Status, event->FirstData, event->SecondData, {}};
      translator.Translate(event->Status, event->FirstData, event->SecondData);
    }
    EXPECT_EQ(last, c.expected);
    EXPECT_EQ(output.DownKeys(), "") << output.Typed();
    EXPECT_EQ(translator.HeldKeyCount(), 0);
  }
}

// A controller's value below 64 lets go of the key a cc line holds (a pedal up): a full queue
// keeps the latest one of each channel and controller, in a table of its own, so that a note
// of the same number is kept beside it.
TEST(MidiInputQueue, FullQueueKeepsTheLatestValueBelow64OfEachController) {
  OpenInput fixture;
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  FakeMidiService& midi = *fixture.script;
  for (int i = 0; i < 1024; ++i) midi.Deliver(Counter(i));
  midi.Deliver({0xB0, 0x40, 0x7F});  // a press: dropped
  midi.Deliver({0xB0, 0x40, 0x30});  // kept
  midi.Deliver({0xB0, 0x40, 0x50});  // a press: dropped
  midi.Deliver({0xB0, 0x40, 0x10});  // replaces the kept value
  midi.Deliver({0xB1, 0x40, 0x3F});  // another channel: kept
  midi.Deliver({0x80, 0x40, 0x00});  // the note of the same number: kept beside it
  midi.Deliver({0xB0, 0x41});        // a controller without its value reads as 0: kept
  midi.Deliver({0xB0, 0x42, 0x40});  // 64: a press, dropped
  EXPECT_EQ(input.DroppedCount(), 3u);

  std::multiset<std::vector<int>> kept;
  for (int taken = 0; const auto event = input.TakeEvent(); ++taken) {
    if (taken >= 1024) kept.insert({event->Status, event->FirstData, event->SecondData});
  }
  EXPECT_EQ(kept, (std::multiset<std::vector<int>>{
                      {0xB0, 0x40, 0x10}, {0xB1, 0x40, 0x3F}, {0x80, 0x40, 0x00}, {0xB0, 0x41, 0x00}}));
}

// A stall of the window's thread (an X server grab) while a knob sends thousands of values:
// the note-off and both pedal-ups that follow still lift every key, modifiers included.
TEST(MidiInputQueue, PedalsAndANoteHeldThroughAFullQueueAllGoUp) {
  OpenInput fixture;
  fixture.OpenAndStart();
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"cc40={Space}\r\ncc42=+{Tab}\r\n43=a");
  auto translateWaiting = [&] {
    while (const auto event = fixture.input->TakeEvent()) {
      translator.Translate(event->Status, event->FirstData, event->SecondData);
    }
  };
  for (const Bytes& press : {Bytes{0xB0, 0x40, 0x7F}, Bytes{0xB0, 0x42, 0x7F}, Bytes{0x90, 0x43, 0x64}}) {
    fixture.script->Deliver(press);
  }
  translateWaiting();
  ASSERT_EQ(output.DownKeys(), "Tab Space A Shift") << output.Typed();

  for (int i = 0; i < 3000; ++i) fixture.script->Deliver({0xB0, 0x01, static_cast<std::uint8_t>(i % 128)});
  for (const Bytes& release : {Bytes{0x80, 0x43, 0x00}, Bytes{0xB0, 0x40, 0x00}, Bytes{0xB0, 0x42, 0x00}}) {
    fixture.script->Deliver(release);
  }
  EXPECT_GT(fixture.input->DroppedCount(), 0u);
  translateWaiting();
  EXPECT_EQ(output.DownKeys(), "") << output.Typed();
  EXPECT_EQ(translator.HeldKeyCount(), 0);
}

TEST(MidiInputQueue, CloseDiscardsWhatWaitsAndStopHaltsInput) {
  OpenInput fixture;
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  Recorder recorder(input);

  fixture.script->Deliver({0x90, 0x3C, 0x64});
  input.Stop();
  fixture.script->Deliver({0x90, 0x3D, 0x64});  // stopped: not queued
  input.Start();
  fixture.script->Deliver({0x90, 0x3E, 0x64});
  fixture.script->Deliver({0xF0, 0x01, 0xF7});
  for (int i = 0; i < 1100; ++i) fixture.script->Deliver({0x80, static_cast<std::uint8_t>(i % 128), 0});  // kept too
  input.Close();
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(input.TakeEvent(), nullptr);
  EXPECT_TRUE(fixture.script->OpenPort().empty());
  EXPECT_FALSE(fixture.script->Deliver({0x90, 0x3F, 0x64}));  // the service was closed

  RunFor(50ms);
  EXPECT_EQ(recorder.notifications, 0);

  // Reopened: empty, and input flows again.
  ASSERT_TRUE(input.Open());
  EXPECT_FALSE(input.IsStarted());
  fixture.script->Deliver({0x90, 0x40, 0x64});  // not started yet
  input.Start();
  fixture.script->Deliver({0x90, 0x41, 0x64});
  ASSERT_TRUE(RunUntil([&] { return !recorder.events.empty(); }, 5s));
  RunFor(50ms);
  EXPECT_EQ(recorder.events, (std::vector<Event>{{0x90, 0x41, 0x64, {}}}));
}

TEST(MidiInputQueue, SysexIsCopiedCutToTheBufferSizeOrDroppedWhenNoBufferIsFree) {
  struct Case {
    const char* name;
    std::uint16_t bufferSize;
    std::uint16_t bufferCount;
    std::vector<Bytes> sent;
    std::vector<Event> expected;
    std::uint64_t dropped;
    std::uint64_t truncated;
  };
  const Bytes sysex = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
  const std::vector<Case> cases = {
      {"fits", 4096, 16, {sysex}, {{0xF0, 0, 0, sysex}}, 0, 0},
      {"cut", 4, 16, {sysex, {0x90, 1, 2}}, {{0xF0, 0, 0, {0xF0, 0x43, 0x10, 0x4C}}, {0x90, 1, 2, {}}}, 0, 1},
      {"no free buffer", 4096, 2, {sysex, sysex, sysex, {0x90, 1, 2}},
       {{0xF0, 0, 0, sysex}, {0xF0, 0, 0, sysex}, {0x90, 1, 2, {}}}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenInput fixture;
    fixture.input->SetSysexBufferSize(c.bufferSize);
    fixture.input->SetSysexBufferCount(c.bufferCount);
    EXPECT_EQ(fixture.input->SysexBufferSize(), c.bufferSize);
    EXPECT_EQ(fixture.input->SysexBufferCount(), c.bufferCount);
    fixture.OpenAndStart();
    Recorder recorder(*fixture.input);
    for (const Bytes& bytes : c.sent) fixture.script->Deliver(bytes);
    ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= c.expected.size(); }, 5s));
    EXPECT_EQ(recorder.events, c.expected);
    EXPECT_EQ(fixture.input->DroppedCount(), c.dropped);
    EXPECT_EQ(fixture.input->TruncatedCount(), c.truncated);
    // Buffers go back to the pool once taken.
    fixture.script->Deliver(sysex);
    ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == c.expected.size() + 1; }, 5s));
    EXPECT_EQ(recorder.events.back().status, 0xF0);
  }
}

TEST(MidiInputQueue, DefaultsMatchTheComponent) {
  OpenInput fixture;
  EXPECT_EQ(fixture.input->SysexBufferSize(), 4096);
  EXPECT_EQ(fixture.input->SysexBufferCount(), 16);
  EXPECT_EQ(fixture.input->Capacity(), 1024);
  EXPECT_EQ(fixture.input->DeviceID(), 0u);
  EXPECT_FALSE(fixture.input->IsOpen());
  EXPECT_EQ(fixture.input->TakeEvent(), nullptr);
}

// A MIDI thread pushing as fast as it can while the Qt thread takes events: what arrives is
// in order, nothing is announced twice or without an event, and no note is left sounding.
// Also built with ThreadSanitizer.
TEST(MidiInputQueue, ProducerThreadAgainstTheQtThread) {
  OpenInput fixture;
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  Recorder recorder(input);

  constexpr int kMessages = 30000;
  std::atomic<bool> markerSeen{false};
  std::thread midiThread([&] {
    for (int i = 0; i < kMessages; ++i) {
      fixture.script->Deliver(Counter(i & 0x3FFF));
      if (i % 5 == 0) {
        const auto channel = static_cast<std::uint8_t>((i / 5) % 16);
        const auto note = static_cast<std::uint8_t>(i % 128);
        fixture.script->Deliver({static_cast<std::uint8_t>(0x90 | channel), note, 0x64});
        fixture.script->Deliver({static_cast<std::uint8_t>((i % 2 ? 0x80 : 0x90) | channel), note, 0});
      }
      if (i % 4000 == 0) std::this_thread::sleep_for(1ms);  // let the queue run dry now and then
    }
    // A marker that only the end carries; a full queue may drop it, so repeat it (bounded).
    for (int attempt = 0; attempt < 5000 && !markerSeen.load(); ++attempt) {
      fixture.script->Deliver({0xF2, 0x7F, 0x7F});
      std::this_thread::sleep_for(1ms);
    }
  });
  const bool sawMarker = RunUntil(
      [&] {
        if (!recorder.events.empty() && recorder.events.back().status == 0xF2) markerSeen = true;
        return markerSeen.load();
      },
      60s);
  midiThread.join();
  ASSERT_TRUE(sawMarker);
  RunFor(20ms);

  EXPECT_EQ(recorder.offThread, 0);
  EXPECT_EQ(recorder.empty, 0);
  EXPECT_EQ(recorder.notifications, static_cast<int>(recorder.events.size()));
  int lastCounter = -1;
  int wraps = 0;
  std::map<int, bool> sounding;  // channel * 128 + note
  for (const Event& e : recorder.events) {
    const int kind = e.status & 0xF0;
    if (kind == 0xE0) {
      const int counter = e.firstData << 7 | e.secondData;
      if (counter <= lastCounter) ++wraps;  // the 14-bit counter wraps every 16384
      lastCounter = counter;
    } else if (kind == 0x80 || kind == 0x90) {
      sounding[(e.status & 0x0F) * 128 + e.firstData] = kind == 0x90 && e.secondData != 0;
    }
  }
  EXPECT_LE(wraps, kMessages / 16384);
  for (const auto& [note, on] : sounding) EXPECT_FALSE(on) << "note " << note << " left sounding";
  if (input.DroppedCount() == 0) {
    EXPECT_GE(recorder.events.size(), static_cast<std::size_t>(kMessages));
  } else {
    EXPECT_GE(recorder.overflows, 1);
  }
}

// --- ports ---

TEST(MidiInputPorts, DeviceIdIsCheckedAgainstTheListAndTheState) {
  struct Case {
    const char* name;
    std::vector<std::string> ports;
    bool open;
    std::uint32_t id;
    const char* error;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"valid", {"a", "b"}, false, 1, nullptr},
      {"past the end", {"a", "b"}, false, 2, "Invalid device ID"},
      {"far past the end", {"a", "b"}, false, 0xFFFFFFFFu, "Invalid device ID"},
      {"no ports", {}, false, 0, "Invalid device ID"},
      {"open", {"a", "b"}, true, 1, "Change to DeviceID while device was open"},
      {"open and past the end", {"a", "b"}, true, 7, "Change to DeviceID while device was open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenInput fixture(c.ports);
    TMidiInput& input = *fixture.input;
    EXPECT_EQ(input.DeviceCount(), c.ports.size());
    if (c.open) {
      ASSERT_TRUE(input.Open());
    }
    const std::uint32_t before = input.DeviceID();
    if (c.error == nullptr) {
      input.SetDeviceID(c.id);
      EXPECT_EQ(input.DeviceID(), c.id);
      EXPECT_EQ(input.ProductName().toStdString(), c.ports[c.id]);
    } else {
      try {
        input.SetDeviceID(c.id);
        ADD_FAILURE() << "no error";
      } catch (const EMidiInputError& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
      EXPECT_EQ(input.DeviceID(), before);
      EXPECT_EQ(input.IsOpen(), c.open);
    }
  }
}

TEST(MidiInputPorts, FailedOpenLeavesItClosedAndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> ports;
    std::string refuse;
    std::vector<std::string> portsAtOpen;  // the service's ports when Open is called
    const char* reasonContains;
  };
  const std::vector<Case> cases = {
      {"no port at all", {}, "", {}, "没有 MIDI 输入端口"},
      {"the service refuses", {"a"}, "port a is busy", {"a"}, "port a is busy"},
      {"the port has gone", {"a"}, "", {"b"}, "no port \"a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenInput fixture(c.ports);
    for (const std::string& port : c.ports) fixture.script->FailOpen(port, c.refuse);
    fixture.script->SetPortsSilently(c.portsAtOpen);
    TMidiInput& input = *fixture.input;
    EXPECT_FALSE(input.Open());
    EXPECT_FALSE(input.IsOpen());
    EXPECT_THAT(input.LastOpenError().toStdString(), ::testing::HasSubstr(c.reasonContains));
    input.Start();  // does nothing while closed
    EXPECT_FALSE(input.IsStarted());
    EXPECT_FALSE(fixture.script->Deliver({0x90, 1, 2}));
    input.Stop();
    input.Close();
  }
}

TEST(MidiInputPorts, RefreshKeepsTheSelectedPortByIdentity) {
  OpenInput fixture({"a", "b", "c"});
  TMidiInput& input = *fixture.input;
  EXPECT_EQ(input.PortId(2), (MidiPortId{"Fake", "c"}));
  EXPECT_EQ(input.PortName(2).toStdString(), "c");
  EXPECT_EQ(input.PortId(3), MidiPortId{});
  input.SetDeviceID(2);

  fixture.script->SetPortsSilently({"x", "c"});
  input.RefreshPorts();
  EXPECT_EQ(input.DeviceCount(), 2);
  EXPECT_EQ(input.DeviceID(), 1u);
  EXPECT_EQ(input.ProductName().toStdString(), "c");
  EXPECT_EQ(input.IndexOf({"Fake", "x"}), 0);
  EXPECT_EQ(input.IndexOf({"Other", "x"}), -1);

  fixture.script->SetPortsSilently({"x"});
  input.RefreshPorts();
  EXPECT_EQ(input.ProductName().toStdString(), "c");  // still the chosen one, now gone
  EXPECT_FALSE(input.Open());
  EXPECT_FALSE(input.LastOpenError().isEmpty());
}

TEST(MidiInputPorts, PortsOfEveryServiceInOrderAndWhyOthersListNothing) {
  auto first = std::make_shared<FakeMidiService>(std::vector<std::string>{"p1", "p2"}, "One");
  auto off = std::make_shared<FakeMidiService>(std::vector<std::string>{"hidden"}, "Off");
  auto second = std::make_shared<FakeMidiService>(std::vector<std::string>{"p1"}, "Two");
  off->SetAvailable(false);
  off->SetUnavailableReason("Off MIDI is not running: start it");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(first->Backend());
  backends.push_back(off->Backend());
  backends.push_back(second->Backend());
  TMidiInput input(std::move(backends));

  ASSERT_EQ(input.DeviceCount(), 3);
  EXPECT_EQ(input.PortId(0), (MidiPortId{"One", "p1"}));
  EXPECT_EQ(input.PortId(1), (MidiPortId{"One", "p2"}));
  EXPECT_EQ(input.PortId(2), (MidiPortId{"Two", "p1"}));
  EXPECT_EQ(input.UnavailableServices(), QStringList{"Off MIDI is not running: start it"});

  // The same name in two services: the one selected is opened.
  input.SetDeviceID(2);
  ASSERT_TRUE(input.Open());
  EXPECT_EQ(second->OpenPort(), "p1");
  EXPECT_TRUE(first->OpenPort().empty());
}

TEST(MidiInputPorts, OwnPortsComeAfterEveryMachinePortOnceEachAndDeliverWhenOpen) {
  // The first service lists our own port among its sources.
  auto first = std::make_shared<FakeMidiService>(std::vector<std::string>{"p1", "one:in"}, "One");
  auto second = std::make_shared<FakeMidiService>(std::vector<std::string>{"q1"}, "Two");
  first->OfferOwnPort("one:in");
  second->OfferOwnPort("two:in");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(first->Backend());
  backends.push_back(second->Backend());
  TMidiInput input(std::move(backends));
  Recorder recorder(input);

  ASSERT_EQ(input.DeviceCount(), 4);
  const MidiPortId expected[] = {{"One", "p1"}, {"Two", "q1"}, {"One", "vemo"}, {"Two", "vemo"}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(input.PortId(i), expected[i]) << i;
    EXPECT_EQ(input.IsOwnPort(i), i >= 2) << i;
  }
  EXPECT_EQ(input.PortName(1).toStdString(), "q1");
  EXPECT_EQ(input.PortName(2).toStdString(), "vemo (One)");  // two of them: they say whose
  EXPECT_EQ(input.OwnPortServiceName(2).toStdString(), "one:in");
  EXPECT_EQ(input.OwnPortServiceName(0).toStdString(), "");

  input.SetDeviceID(3);
  ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
  input.Start();
  EXPECT_EQ(second->OpenPort(), "(own)");
  ASSERT_TRUE(second->Deliver({0x90, 0x43, 0x64}));
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 1; }, 5s));
  EXPECT_EQ(recorder.events[0], (Event{0x90, 0x43, 0x64, {}}));

  // A change of the machine's ports leaves it open; a service that stops offering it loses it.
  first->OfferOwnPort({});
  second->SetPortsSilently({});
  std::thread([&] { second->AnnouncePortsChanged(); }).join();
  ASSERT_TRUE(RunUntil([&] { return recorder.portsChanged == 1; }, 5s));
  EXPECT_TRUE(input.IsOpen());
  input.RefreshPorts();
  ASSERT_EQ(input.DeviceCount(), 3);
  EXPECT_EQ(input.PortName(2).toStdString(), "vemo");  // the only one now
  EXPECT_EQ(input.DeviceID(), 2u);
  second->OfferOwnPort({});
  std::thread([&] { second->AnnouncePortsChanged(); }).join();
  ASSERT_TRUE(RunUntil([&] { return recorder.lost == 1; }, 5s));
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(second->OpenPort(), "");
}

TEST(MidiInputPorts, ChangesAreAnnouncedAndAVanishedOpenPortIsLost) {
  OpenInput fixture({"a", "b"});
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  Recorder recorder(input);

  // Another port goes: announced, the open one stays.
  fixture.script->SetPortsSilently({"a"});
  std::thread([&] { fixture.script->AnnouncePortsChanged(); }).join();
  ASSERT_TRUE(RunUntil([&] { return recorder.portsChanged == 1; }, 5s));
  EXPECT_TRUE(input.IsOpen());
  EXPECT_EQ(recorder.lost, 0);

  // The open port goes: what it sent before is still handed out, then it is closed.
  fixture.script->Deliver({0x90, 0x3C, 0x64});
  fixture.script->SetPortsSilently({});
  std::thread([&] { fixture.script->AnnouncePortsChanged(); }).join();
  ASSERT_TRUE(RunUntil([&] { return recorder.lost == 1 && recorder.portsChanged == 2; }, 5s));
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(recorder.eventsAtLoss, 1u);
  EXPECT_TRUE(fixture.script->OpenPort().empty());
}

TEST(MidiInputPorts, LostServiceClosesTheOpenPortAndIsRetriedUntilItIsBack) {
  OpenInput fixture({"a"});
  fixture.OpenAndStart();
  TMidiInput& input = *fixture.input;
  Recorder recorder(input);

  fixture.script->Deliver({0x90, 0x3C, 0x64});
  fixture.script->Deliver({0x80, 0x3C, 0x40});
  std::thread([&] { fixture.script->LoseService(); }).join();
  ASSERT_TRUE(RunUntil([&] { return recorder.lost == 1 && recorder.portsChanged >= 1; }, 5s));
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(recorder.eventsAtLoss, 2u);  // the release that came before the loss is not lost
  ASSERT_EQ(input.UnavailableServices().size(), 1);
  EXPECT_THAT(input.UnavailableServices()[0].toStdString(), ::testing::HasSubstr("Fake"));

  // While it is away it is retried, and PortsChanged says when it is back.
  const int changesWhileAway = recorder.portsChanged;
  const int callsBefore = fixture.script->AvailableCalls();
  RunFor(600ms);
  EXPECT_GT(fixture.script->AvailableCalls(), callsBefore);
  fixture.script->SetAvailable(true);
  ASSERT_TRUE(RunUntil([&] { return recorder.portsChanged > changesWhileAway; }, 10s));
  input.RefreshPorts();
  EXPECT_TRUE(input.UnavailableServices().isEmpty());
  ASSERT_EQ(input.IndexOf({"Fake", "a"}), 0);
  input.SetDeviceID(0);
  ASSERT_TRUE(input.Open());

  // Back to normal: no retries any more.
  const int callsAfter = fixture.script->AvailableCalls();
  RunFor(600ms);
  EXPECT_EQ(fixture.script->AvailableCalls(), callsAfter);
}

// PipeWire's JACK bridge re-offers each ALSA port: a device is listed once, as the ALSA
// port, and a copy whose original is not listed comes after every original port.
TEST(MidiInputPorts, BridgeCopiesGiveWayToTheirOriginals) {
  auto jack = std::make_shared<FakeMidiService>(
      std::vector<std::string>{"Midi-Bridge:Keys:(capture_0) Keys MIDI 1", "synth:midi_out",
                               "Midi-Bridge:Pads:(capture_0) Pads MIDI 1", "Midi-Bridge:VirMIDI 0-0 (capture)"},
      "JACK");
  jack->SetOriginal("Midi-Bridge:Keys:(capture_0) Keys MIDI 1", "ALSA", "Keys MIDI 1");
  jack->SetOriginal("Midi-Bridge:Pads:(capture_0) Pads MIDI 1", "ALSA", "Pads MIDI 1");
  jack->SetOriginal("Midi-Bridge:VirMIDI 0-0 (capture)", "ALSA", "VirMIDI 0-0");
  jack->OfferOwnPort("vemo:in");
  auto alsa = std::make_shared<FakeMidiService>(std::vector<std::string>{"Keys MIDI 1", "VirMIDI 0-0"}, "ALSA");
  alsa->OfferOwnPort("vemo:vemo");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(jack->Backend());
  backends.push_back(alsa->Backend());
  TMidiInput input(std::move(backends));

  const std::vector<MidiPortId> expected = {
      {"JACK", "synth:midi_out"},  // a JACK program's own port stays where JACK lists it
      {"ALSA", "Keys MIDI 1"},
      {"ALSA", "VirMIDI 0-0"},
      {"JACK", "Midi-Bridge:Pads:(capture_0) Pads MIDI 1"},  // no ALSA port of its own here
      {"JACK", "vemo"},
      {"ALSA", "vemo"},
  };
  ASSERT_EQ(input.DeviceCount(), expected.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(input.PortId(i), expected[i]) << i;
  EXPECT_EQ(input.PortId(0), (MidiPortId{"JACK", "synth:midi_out"}));  // the default, not a copy

  // Once its original goes, a copy is listed again, after the originals.
  alsa->SetPortsSilently({"VirMIDI 0-0"});
  input.RefreshPorts();
  EXPECT_EQ(input.IndexOf({"JACK", "Midi-Bridge:Keys:(capture_0) Keys MIDI 1"}), 2);
  EXPECT_EQ(input.IndexOf({"JACK", "Midi-Bridge:VirMIDI 0-0 (capture)"}), -1);
}

// While a port of one service is open, a service that can rest holds nothing (no JACK client
// keeping PipeWire's graph awake); its ports stay listed, and choosing one takes it up again.
TEST(MidiInputPorts, AnotherServiceRestsWhileAPortIsOpenAndItsPortsStayListed) {
  auto jack = std::make_shared<FakeMidiService>(std::vector<std::string>{"synth:midi_out"}, "JACK");
  jack->OfferOwnPort("vemo:in");
  jack->SetCanRest(true);
  auto alsa = std::make_shared<FakeMidiService>(std::vector<std::string>{"VirMIDI 0-0", "VirMIDI 0-1"}, "ALSA");
  alsa->OfferOwnPort("vemo:vemo");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(jack->Backend());
  backends.push_back(alsa->Backend());
  TMidiInput input(std::move(backends));
  Recorder recorder(input);
  ASSERT_FALSE(jack->Resting());
  const auto open = [&](const MidiPortId& port) {
    ASSERT_TRUE(input.Close());
    const int index = input.IndexOf(port);
    ASSERT_GE(index, 0) << port.name;
    input.SetDeviceID(static_cast<std::uint32_t>(index));
    ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
    input.Start();
  };

  open({"ALSA", "VirMIDI 0-0"});
  EXPECT_TRUE(jack->Resting());
  // ALSA's ports change: listed again, JACK is not asked and keeps its entries.
  alsa->SetPorts({"VirMIDI 0-0", "VirMIDI 0-1", "VirMIDI 0-2"});
  ASSERT_TRUE(RunUntil([&] { return recorder.portsChanged >= 1; }, 5s));
  input.RefreshPorts();
  EXPECT_TRUE(jack->Resting());
  EXPECT_EQ(input.DeviceCount(), 6);
  EXPECT_GE(input.IndexOf({"JACK", "synth:midi_out"}), 0);
  EXPECT_GE(input.IndexOf({"JACK", "vemo"}), 0);
  EXPECT_GE(input.IndexOf({"ALSA", "vemo"}), 0);  // our own ALSA port stays too
  // Switching to another ALSA port, or to ALSA's own port: JACK rests on.
  open({"ALSA", "VirMIDI 0-2"});
  EXPECT_TRUE(jack->Resting());
  open({"ALSA", "vemo"});
  EXPECT_TRUE(jack->Resting());
  EXPECT_EQ(alsa->OpenPort(), "(own)");

  // A JACK port chosen: JACK is taken up and opens it; ALSA cannot rest and stays.
  open({"JACK", "synth:midi_out"});
  EXPECT_FALSE(jack->Resting());
  EXPECT_EQ(jack->OpenPort(), "synth:midi_out");
  ASSERT_TRUE(jack->Deliver({0x90, 0x43, 0x64}));
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 1; }, 5s));

  // Nothing open: the next listing asks JACK again.
  open({"ALSA", "VirMIDI 0-1"});
  EXPECT_TRUE(jack->Resting());
  ASSERT_TRUE(input.Close());
  input.RefreshPorts();
  EXPECT_FALSE(jack->Resting());
}

// A JACK server that is not running is not looked for while a port of another service is
// open: each attempt would make a client.
TEST(MidiInputPorts, AMissingServiceThatRestsIsNotRetriedWhileAnotherPortIsOpen) {
  auto jack = std::make_shared<FakeMidiService>(std::vector<std::string>{}, "JACK");
  jack->SetAvailable(false);
  jack->SetMayStartLater(true);
  jack->SetCanRest(true);
  auto alsa = std::make_shared<FakeMidiService>(std::vector<std::string>{"VirMIDI 0-0"}, "ALSA");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(jack->Backend());
  backends.push_back(alsa->Backend());
  TMidiInput input(std::move(backends));
  input.SetDeviceID(0);
  ASSERT_TRUE(input.Open());
  const int calls = jack->AvailableCalls();
  RunFor(600ms);
  EXPECT_EQ(jack->AvailableCalls(), calls);
  ASSERT_TRUE(input.Close());
  RunFor(600ms);
  input.RefreshPorts();
  EXPECT_GT(jack->AvailableCalls(), calls);  // looked for again once nothing is open
}

}  // namespace
}  // namespace vemo::test
