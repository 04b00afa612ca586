// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI input component against a real JACK server (scripts/with-test-servers starts it):
// a JACK client of the test sends, the component receives through its own client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/key_translator.h"
#include "platform/midi/alsa_backend.h"
#include "platform/midi/jack_backend.h"
#include "support/fake_midi_service.h"
#include "support/jack/jack_midi_sender.h"
#include "support/jack/jack_tools.h"
#include "platform/midi/midi_input.h"
#include "support/midi_test_util.h"
#include "support/recording_key_output.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class JackMidiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ServerRunning()) << "no JACK server answers: run the test under scripts/with-test-servers";
  }

  // Re-lists on every PortsChanged until the port is listed (or gone); no polling.
  static bool WaitForPort(TMidiInput& input, Recorder& recorder, const MidiPortId& port, bool listed) {
    int seen = -1;
    return RunUntil(
        [&] {
          if (recorder.portsChanged == seen) return false;
          seen = recorder.portsChanged;
          input.RefreshPorts();
          return (input.IndexOf(port) >= 0) == listed;
        },
        15s);
  }

  static void OpenAndStart(TMidiInput& input, const MidiPortId& port) {
    const int index = input.IndexOf(port);
    ASSERT_GE(index, 0) << port.name << " is not listed";
    input.SetDeviceID(static_cast<std::uint32_t>(index));
    EXPECT_EQ(input.ProductName().toStdString(), port.name);
    ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
    input.Start();
  }
};

TEST_F(JackMidiInput, DeliversExactlyTheExpectedEventsInOrderOnTheQtThread) {
  JackMidiSender sender("vemo-test-kbd");
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  OpenAndStart(input, {"JACK", sender.PortName()});

  const Bytes sysex = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  sender.Send({{0x90, 0x3C, 0x64}, {0xF8}, {0x80, 0x3C, 0x40}, {0xFE}, {0x90, 0x3E, 0x00},
               {0xB0, 0x40, 0x7F}, sysex, {0xF8}, {0xC5, 0x07}, {0xFE}, {0x91, 0x40, 0x10}});
  const std::vector<Event> expected = {{0x90, 0x3C, 0x64, {}}, {0x80, 0x3C, 0x40, {}}, {0x90, 0x3E, 0x00, {}},
                                       {0xB0, 0x40, 0x7F, {}}, {0xF0, 0x00, 0x00, sysex}, {0xC5, 0x07, 0x00, {}},
                                       {0x91, 0x40, 0x10, {}}};
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= expected.size(); }, 5s))
      << recorder.events.size() << " events";
  // Then timed, one every 2 ms: several periods apart.
  sender.Send({{0x92, 0x41, 0x01}, {0xF8}, {0x82, 0x41, 0x02}}, 2ms);
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= expected.size() + 2; }, 5s));
  RunFor(100ms);

  std::vector<Event> all = expected;
  all.push_back({0x92, 0x41, 0x01, {}});
  all.push_back({0x82, 0x41, 0x02, {}});
  EXPECT_EQ(recorder.events, all);
  EXPECT_EQ(recorder.offThread, 0);
  EXPECT_EQ(recorder.empty, 0);
  EXPECT_EQ(input.DroppedCount(), 0u);
  for (std::size_t i = 1; i < recorder.timeStamps.size(); ++i) {
    EXPECT_LE(recorder.timeStamps[i - 1], recorder.timeStamps[i]) << "time stamps run backwards at " << i;
  }
}

TEST_F(JackMidiInput, BurstOfFiveThousandCountsTheOverflowAndLosesNoRelease) {
  JackMidiSender sender("vemo-test-burst");
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  OpenAndStart(input, {"JACK", sender.PortName()});

  // 2,500 notes on 48 keys of 16 channels, each released by a note-off or a note-on with
  // velocity 0, all at once.
  constexpr int kNotes = 2500;
  std::vector<JackMidiSender::Message> burst;
  for (int i = 0; i < kNotes; ++i) {
    const auto channel = static_cast<std::uint8_t>(i % 16);
    const auto note = static_cast<std::uint8_t>(36 + (i / 16) % 48);
    burst.push_back({static_cast<std::uint8_t>(0x90 | channel), note, 0x64});
    burst.push_back(i % 2 == 0 ? Bytes{static_cast<std::uint8_t>(0x80 | channel), note, 0x40}
                               : Bytes{static_cast<std::uint8_t>(0x90 | channel), note, 0x00});
  }
  sender.Send(burst);
  // The Qt thread is held up here while JACK delivers, so the queue fills.
  ASSERT_TRUE(sender.WaitUntilSent(10s));

  std::map<int, int> sounding;  // channel * 128 + note -> 1 while pressed
  int presses = 0;
  std::size_t counted = 0;
  auto settled = [&] {
    for (; counted < recorder.events.size(); ++counted) {
      const Event& e = recorder.events[counted];
      const bool press = (e.status & 0xF0) == 0x90 && e.secondData != 0;
      presses += press ? 1 : 0;
      sounding[(e.status & 0x0F) * 128 + e.firstData] = press ? 1 : 0;
    }
    int held = 0;
    for (const auto& entry : sounding) held += entry.second;
    // Once every press is accounted for, only releases can follow.
    return presses + static_cast<int>(input.DroppedCount()) == kNotes && held == 0;
  };
  const bool ok = RunUntil(settled, 20s);
  std::string stuck;
  for (const auto& [key, on] : sounding) {
    if (on) stuck += " " + std::to_string(key / 128) + "/" + std::to_string(key % 128);
  }
  ASSERT_TRUE(ok) << presses << " presses delivered, " << input.DroppedCount() << " dropped; sounding:" << stuck;
  EXPECT_GT(input.DroppedCount(), 0u);
  EXPECT_GE(recorder.overflows, 1);
  EXPECT_EQ(recorder.offThread, 0);
  EXPECT_EQ(recorder.empty, 0);
  std::printf("burst: %d presses delivered, %llu dropped, %zu events\n", presses,
              static_cast<unsigned long long>(input.DroppedCount()), recorder.events.size());
}

// One burst: presses, 1,100 control changes that overflow the queue, then the releases, some
// of them malformed and some packed several into one JACK event. Every key goes up again.
TEST_F(JackMidiInput, MalformedAndPackedReleasesLiftTheirKeysAfterAnOverflow) {
  JackMidiSender sender("vemo-test-flood");
  TMidiInput input(TMidiInput::PlatformBackends());
  OpenAndStart(input, {"JACK", sender.PortName()});
  RecordingKeyOutput output;
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"c3=z\r\n44=x\r\n40=a\r\n41=b\r\n42=c\r\n43=d");

  std::vector<JackMidiSender::Message> burst = {
      {0x90, 0xC3, 0x7F},                    // a malformed note above 0x7F
      {0x90, 0x44, 0x7F},
      {0x90, 0x40, 0x7F}, {0x90, 0x41, 0x7F},
      {0x90, 0x42, 0x7F, 0x90, 0x43, 0x7F},  // two presses in one event
  };
  for (int i = 0; i < 1100; ++i) burst.push_back({0xB0, 0x01, static_cast<std::uint8_t>(i & 0x7F)});
  burst.push_back({0x80, 0xC3, 0x00});
  burst.push_back({0x90, 0x44});                                // velocity missing: 0
  burst.push_back({0x80, 0x40, 0x00, 0x80, 0x41, 0x00});        // two releases in one event
  burst.push_back({0x80, 0x42, 0x00, 0xFE, 0x90, 0x43});        // with a real-time byte, cut short
  sender.Send(burst);
  // The Qt thread takes nothing meanwhile: the queue overflows.
  ASSERT_TRUE(sender.WaitUntilSent(10s));
  std::this_thread::sleep_for(50ms);  // a few periods for our client to read them

  while (const auto event = input.TakeEvent()) translator.Translate(event->Status, event->FirstData, event->SecondData);
  EXPECT_GT(input.DroppedCount(), 0u);
  for (const char* key : {"+Z", "+X", "+A", "+B", "+C", "+D", "-Z", "-X", "-A", "-B", "-C", "-D"}) {
    EXPECT_NE(output.Typed().find(key), std::string::npos) << key << " missing from " << output.Typed();
  }
  EXPECT_EQ(output.DownKeys(), "") << output.Typed();
  EXPECT_EQ(translator.HeldKeyCount(), 0);
}

TEST_F(JackMidiInput, PortListFollowsAPortThatAppearsAndDisappears) {
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  const MidiPortId port{"JACK", "vemo-test-plug:out"};
  EXPECT_EQ(input.IndexOf(port), -1);

  auto sender = std::make_unique<JackMidiSender>("vemo-test-plug");
  ASSERT_EQ(sender->PortName(), port.name);
  ASSERT_TRUE(WaitForPort(input, recorder, port, true));

  sender.reset();
  ASSERT_TRUE(WaitForPort(input, recorder, port, false));
  EXPECT_EQ(recorder.lost, 0);
}

TEST_F(JackMidiInput, OpenFailureAndDeviceIdErrorsAreReported) {
  auto sender = std::make_unique<JackMidiSender>("vemo-test-gone");
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  const MidiPortId port{"JACK", sender->PortName()};
  const int index = input.IndexOf(port);
  ASSERT_GE(index, 0);

  EXPECT_THROW(input.SetDeviceID(input.DeviceCount()), EMidiInputError);

  // The port goes before the list is refreshed: opening it fails and says why.
  sender.reset();
  input.SetDeviceID(static_cast<std::uint32_t>(index));
  EXPECT_FALSE(input.Open());
  EXPECT_FALSE(input.IsOpen());
  // The window names the port before it ("无法打开 <port>：…"); the reason says what to do.
  EXPECT_EQ(input.LastOpenError().toStdString(), "端口已不在：请重新连接设备，或在列表中选择其他端口");

  // Open: the device cannot change. The server may report the old port's end after the
  // new port is listed, so wait until the list has settled.
  sender = std::make_unique<JackMidiSender>("vemo-test-gone");
  ASSERT_TRUE(WaitForPort(input, recorder, port, true));
  OpenAndStart(input, port);
  try {
    input.SetDeviceID(0);
    ADD_FAILURE() << "no error";
  } catch (const EMidiInputError& error) {
    EXPECT_STREQ(error.what(), "Change to DeviceID while device was open");
  }
  EXPECT_TRUE(input.IsOpen());
}

// Runs a JACK command-line tool; true when it succeeded.
bool RunJackTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(JackMidiInput, OwnPortIsListedLastAndDeliversWhatAnotherClientConnectsToIt) {
  JackMidiSender player("vemo-test-player");
  JackMidiSender keyboard("vemo-test-own-kbd");
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);

  const MidiPortId own{"JACK", TMidiInput::kOwnPortName};
  const int ownIndex = input.IndexOf(own);
  ASSERT_GE(ownIndex, 0) << "vemo's own port is not listed";
  const auto index = static_cast<std::uint32_t>(ownIndex);
  EXPECT_TRUE(input.IsOwnPort(index));
  EXPECT_EQ(input.PortName(index).toStdString(), "vemo");
  const std::string ownName = input.OwnPortServiceName(index).toStdString();
  EXPECT_THAT(ownName, ::testing::MatchesRegex("vemo(-[0-9]+)?:in"));
  // After every machine port, and none of those is ours.
  for (std::uint32_t i = 0; i < input.DeviceCount(); ++i) {
    if (i == index) continue;
    EXPECT_FALSE(input.IsOwnPort(i)) << i;
    EXPECT_LT(i, index) << input.PortName(i).toStdString() << " comes after our own port";
    EXPECT_NE(input.PortName(i).toStdString().rfind(ownName.substr(0, ownName.find(':') + 1), 0), 0u)
        << input.PortName(i).toStdString() << " is a port of our own client";
  }

  input.SetDeviceID(index);
  ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
  input.Start();
  // The player connects itself, as a patchbay or a MIDI file player would.
  ASSERT_TRUE(RunJackTool("jack_connect " + player.PortName() + " " + ownName));
  player.Send({{0x90, 0x43, 0x64}, {0x80, 0x43, 0x00}});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 2; }, 5s)) << recorder.events.size() << " events";
  EXPECT_EQ(recorder.events[1], (Event{0x80, 0x43, 0x00, {}}));

  // Another entry chosen: the player's connection stays, but only the chosen port is heard.
  input.Close();
  OpenAndStart(input, {"JACK", keyboard.PortName()});
  player.SendOne({0x90, 0x44, 0x64});
  ASSERT_TRUE(player.WaitUntilSent(5s));
  keyboard.SendOne({0x90, 0x45, 0x64});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() >= 3; }, 5s));
  RunFor(50ms);
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events[2], (Event{0x90, 0x45, 0x64, {}}));
  EXPECT_TRUE(JackPortConnected(player.PortName(), ownName))
      << "the player's connection to our own port was cut";

  // And back: what the player sends is heard again, without connecting anew.
  input.Close();
  input.SetDeviceID(static_cast<std::uint32_t>(input.IndexOf(own)));
  ASSERT_TRUE(input.Open()) << input.LastOpenError().toStdString();
  input.Start();
  player.SendOne({0x90, 0x46, 0x64});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 4; }, 5s));
  EXPECT_EQ(recorder.events[3], (Event{0x90, 0x46, 0x64, {}}));
}

class JackServerKilled : public JackMidiInput, public ::testing::WithParamInterface<int> {
 protected:
  // Whatever happened, the next test finds a server.
  void TearDown() override {
    if (!ServerRunning()) StartTestServer(15s);
  }
};

TEST_P(JackServerKilled, LossIsReportedAndTheSamePortOpensAgainWhenTheServerIsBack) {
  auto sender = std::make_unique<JackMidiSender>("vemo-test-kill");
  const MidiPortId port{"JACK", sender->PortName()};
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  OpenAndStart(input, port);
  sender->SendOne({0x90, 0x3C, 0x64});  // a note held when the server goes
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 1; }, 5s));

  ASSERT_TRUE(KillTestServer(GetParam(), 10s)) << "the test server (" << TestServerCommand() << ") was not found";
  ASSERT_TRUE(RunUntil([&] { return recorder.lost == 1; }, 10s));
  EXPECT_FALSE(input.IsOpen());
  EXPECT_GE(recorder.portsChanged, 1);
  sender.reset();

  // Without a server JACK is skipped, with a reason, and nothing crashes.
  input.RefreshPorts();
  EXPECT_EQ(input.IndexOf(port), -1);
  EXPECT_THAT(input.UnavailableServices().join("\n").toStdString(), ::testing::HasSubstr("JACK 未运行"));
  EXPECT_FALSE(input.Open());

  ASSERT_TRUE(StartTestServer(15s)) << "the test server did not start again; see /tmp/vemo-test-jackd-restart.log";
  sender = std::make_unique<JackMidiSender>("vemo-test-kill");
  ASSERT_TRUE(WaitForPort(input, recorder, port, true));
  EXPECT_TRUE(input.UnavailableServices().filter("JACK").isEmpty());
  OpenAndStart(input, port);
  sender->SendOne({0x90, 0x3D, 0x64});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 2; }, 5s));
  EXPECT_EQ(recorder.events.back(), (Event{0x90, 0x3D, 0x64, {}}));
  EXPECT_EQ(recorder.lost, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, JackServerKilled, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGKILL ? "SIGKILL" : "SIGTERM");
                         });

// Without a sequencer device (looked for where none is, whether or not this machine has one)
// the backend lists nothing, opens nothing and says what to do.
TEST(AlsaMidiBackend, WithoutASequencerItIsUnavailableAndSaysWhy) {
  constexpr char kNoDevice[] = "/nonexistent/snd/seq";
  constexpr char kReason[] = "ALSA MIDI 不可用：没有音序器设备，请加载 snd-seq 内核模块（sudo modprobe snd-seq）";
  AlsaBackend alsa(kNoDevice);
  EXPECT_FALSE(alsa.Available());
  EXPECT_TRUE(alsa.ListPorts().empty());
  EXPECT_EQ(alsa.UnavailableReason(), kReason);
  const Result opened = alsa.Open("Midi Through:Midi Through Port-0 14:0");
  EXPECT_FALSE(opened);
  EXPECT_FALSE(opened.Reason().empty());
  const Result closed = alsa.Close();
  EXPECT_TRUE(closed) << closed.Reason();

  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(std::make_unique<AlsaBackend>(kNoDevice));
  TMidiInput input(std::move(backends));
  EXPECT_THAT(input.UnavailableServices().join("\n").toStdString(), ::testing::HasSubstr(kReason));
}

// vemo's JACK client's ports, as jack_lsp (another process) lists them.
std::vector<std::string> JackPortsOf(const std::string& client) {
  std::vector<std::string> ports;
  std::istringstream lines(RunCommand("jack_lsp 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(client + ":")) ports.push_back(line);
  }
  return ports;
}

// PipeWire's JACK (pipewire-jack) shows each ALSA sequencer port again as a port of its
// client "Midi-Bridge": the real JACK server here carries such a port, named as PipeWire names
// it, beside a scripted ALSA sequencer with the original. The device is listed once, as its
// ALSA port. While that ALSA port is open vemo holds no JACK client (PipeWire's graph can
// sleep), JACK's ports stay listed, and choosing one brings the client back.
TEST_F(JackMidiInput, BridgeCopiesGiveWayToAlsaAndNoJackClientIsHeldWhileAnAlsaPortIsOpen) {
  const std::string bridgeCopy = "Midi-Bridge:Midi Through:(capture_0) Midi Through Port-0";
  JackMidiSender bridge("Midi-Bridge", "Midi Through:(capture_0) Midi Through Port-0");
  ASSERT_EQ(bridge.PortName(), bridgeCopy);
  JackMidiSender synth("vemo-test-synth");
  auto alsa = std::make_shared<FakeMidiService>(std::vector<std::string>{"Midi Through Port-0"}, "ALSA");
  alsa->OfferOwnPort("vemo:vemo");
  std::vector<std::unique_ptr<MidiBackend>> backends;
  backends.push_back(std::make_unique<JackBackend>("vemo-rest"));
  backends.push_back(alsa->Backend());
  TMidiInput input(std::move(backends));
  Recorder recorder(input);

  EXPECT_EQ(input.IndexOf({"JACK", bridgeCopy}), -1);
  EXPECT_GE(input.IndexOf({"ALSA", "Midi Through Port-0"}), 0);
  EXPECT_GE(input.IndexOf({"JACK", synth.PortName()}), 0);
  EXPECT_THAT(JackPortsOf("vemo-rest"), ::testing::Contains("vemo-rest:in"));

  OpenAndStart(input, {"ALSA", "Midi Through Port-0"});
  EXPECT_THAT(JackPortsOf("vemo-rest"), ::testing::IsEmpty());
  ASSERT_TRUE(alsa->Deliver({0x90, 0x43, 0x64}));
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 1; }, 5s));
  // A port of the sequencer comes: listed again, still without a JACK client; JACK's ports and
  // both of vemo's own stay listed.
  alsa->SetPorts({"Midi Through Port-0", "VirMIDI 0-0"});
  ASSERT_TRUE(RunUntil([&] { return recorder.portsChanged >= 1; }, 5s));
  input.RefreshPorts();
  EXPECT_GE(input.IndexOf({"ALSA", "VirMIDI 0-0"}), 0);
  EXPECT_GE(input.IndexOf({"JACK", synth.PortName()}), 0);
  EXPECT_GE(input.IndexOf({"JACK", TMidiInput::kOwnPortName}), 0);
  EXPECT_GE(input.IndexOf({"ALSA", TMidiInput::kOwnPortName}), 0);
  RunFor(300ms);  // what libjack would have announced by now
  EXPECT_THAT(JackPortsOf("vemo-rest"), ::testing::IsEmpty());

  // A JACK port chosen: the client is back and the port delivers.
  ASSERT_TRUE(input.Close());
  OpenAndStart(input, {"JACK", synth.PortName()});
  EXPECT_THAT(JackPortsOf("vemo-rest"), ::testing::Contains("vemo-rest:midi_in"));
  synth.SendOne({0x90, 0x44, 0x64});
  ASSERT_TRUE(RunUntil([&] { return recorder.events.size() == 2; }, 5s));
  EXPECT_EQ(recorder.events[1], (Event{0x90, 0x44, 0x64, {}}));
}

// A program that connects itself to vemo's input (as one does that takes "the first MIDI
// input") is not heard: the connection is undone as it appears, and said once; the chosen
// port's connection stays.
TEST_F(JackMidiInput, AConnectionAnotherProgramMakesToTheInputIsUndoneAndSaidOnce) {
  JackMidiSender sender("vemo-test-kbd");
  JackMidiSender intruder("vemo-test-intruder");
  TMidiInput input(TMidiInput::PlatformBackends());
  Recorder recorder(input);
  QStringList notices;
  QObject::connect(&input, &TMidiInput::ServiceNotice, [&](const QString& text) { notices << text; });
  OpenAndStart(input, {"JACK", sender.PortName()});

  // vemo's input: the port the sender is connected to.
  std::string inputPort;
  ASSERT_TRUE(RunUntil(
      [&] {
        std::istringstream ports(RunCommand("jack_lsp 2>/dev/null"));
        for (std::string port; std::getline(ports, port);) {
          if (port.ends_with(":midi_in") && JackPortConnected(port, sender.PortName())) inputPort = port;
        }
        return !inputPort.empty();
      },
      10s));
  const std::string connect = "jack_connect '" + intruder.PortName() + "' '" + inputPort + "' 2>&1";
  RunCommand(connect.c_str());
  EXPECT_TRUE(RunUntil([&] { return notices.size() == 1 && !JackPortConnected(inputPort, intruder.PortName()); }, 10s))
      << RunCommand("jack_lsp -c 2>&1");
  EXPECT_TRUE(JackPortConnected(inputPort, sender.PortName()));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_THAT(notices[0].toStdString(), ::testing::HasSubstr(intruder.PortName()));

  intruder.SendOne({0x90, 0x45, 0x64});
  ASSERT_TRUE(intruder.WaitUntilSent(5s));
  sender.SendOne({0x90, 0x3C, 0x64});
  ASSERT_TRUE(RunUntil([&] { return !recorder.events.empty(); }, 5s));
  RunFor(200ms);
  EXPECT_EQ(recorder.events, (std::vector<Event>{{0x90, 0x3C, 0x64, {}}}));
  EXPECT_EQ(notices.size(), 1);
}

}  // namespace
}  // namespace vemo::test
