// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program under faults: the JACK server dies under a held note, the sending port
// goes and comes back, a second port comes and goes, a flood of input, a stall under held
// pedals, and start-ups without an X display, without a tray host or without a MIDI server.
// Run under scripts/with-test-servers (its Xvfb, tray host and JACK server).

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clean_exit.h"
#include "e2e_helpers.h"
#include "fault_support.h"
#include "support/jack/jack_midi_sender.h"
#include "support/x11/private_x_server.h"
#include "vemo_process.h"
#include "support/x11/x11_key_recorder.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

// The sending client. Not the server's name: a client of that name breaks the server's socket.
constexpr char kClient[] = "fault-sender";

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test that failed half-way through killing the server must not take the next one along.
    if (!ServerRunning()) {
      ASSERT_TRUE(StartTestServer(15s)) << "the JACK server could not be started again";
    }
  }

  void TearDown() override {
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));  // also after the fault
      if (desktop_) {
        EXPECT_FALSE(AnyKeyDown()) << "a key was left down at exit";
      }
    }
    recorder_.reset();
    sender_.reset();
    noRepeat_.reset();
  }

  // vemo on the test's desktop with the sender's port open, and the recorder focused.
  void StartVemoWithPort(const std::vector<std::string>& environment = {}) {
    desktop_ = std::make_unique<XDesktop>();  // throws without an X server: the test fails
    noRepeat_ = std::make_unique<AutoRepeatOff>();
    sender_ = std::make_unique<JackMidiSender>(kClient, "keys");
    vemo_.Start(environment);
    window_ = desktop_->WaitForTopLevel("VEMO", 15s);
    ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();
    ASSERT_TRUE(WaitForConnection(sender_->PortName(), 10s));
    recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
    ASSERT_TRUE(recorder_->Focus(5s)) << "the recorder window did not get the focus";
  }

  ::testing::AssertionResult WaitForConnection(const std::string& port, std::chrono::milliseconds timeout) {
    if (WaitFor(timeout, [&] { return JackPortConnected(port); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "vemo did not open " << port << "\n"
                                         << RunCommand("jack_lsp -c 2>&1") << vemo_.Log();
  }

  // With a note held, stops the server and chooses another port by typing the start of its
  // name into the port list; the key must go up, and the window must go on answering.
  void SwitchUnderAHungServer(const std::string& typed) {
    ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();
    PausedTestServer paused;
    // The port list has the focus when the window does.
    const ScreenRect place = desktop_->RootGeometry(window_);
    desktop_->Click(place.x + 40, place.y + 30, 1);
    ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
    desktop_->Type(typed);
    EXPECT_TRUE(WaitFor(5s, [] { return !AnyKeyDown(); })) << "the held key stayed down\n" << vemo_.Log();
    desktop_->RequestClose(window_);  // handled only by a window that is not frozen
    EXPECT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window froze\n" << vemo_.Log();
  }

  // One note message through `sender`; waits for the one key it types at the recorder.
  bool Play(JackMidiSender& sender, std::uint8_t status, std::uint8_t note) {
    const std::size_t before = recorder_->Keys().size();
    sender.SendOne({status, note, static_cast<std::uint8_t>(status == 0x80 ? 0 : 100)});
    return recorder_->WaitForKeys(before + 1, 5s);
  }

  // Note 0x44 ("44=s" in the default map) on and off: vemo translates.
  ::testing::AssertionResult Translates(JackMidiSender& sender) {
    recorder_->Clear();
    const bool arrived = Play(sender, 0x90, 0x44) && Play(sender, 0x80, 0x44);
    if (arrived && recorder_->Text() == "+s -s") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "keys: \"" << recorder_->Text() << "\"\n" << vemo_.Log();
  }

  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<AutoRepeatOff> noRepeat_;
  std::unique_ptr<JackMidiSender> sender_;
  std::unique_ptr<X11KeyRecorder> recorder_;
  unsigned long window_ = 0;
};

TEST_F(Faults, JackServerKilledUnderAHeldNoteReleasesTheKeyAndANewServerBringsThePortBack) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());

  ASSERT_TRUE(KillTestServer(SIGKILL, 5s)) << "the JACK server did not die";
  sender_.reset();  // its server is gone; the client can only be closed
  EXPECT_TRUE(recorder_->WaitForKeys(2, 5s)) << "the held key was not released: " << recorder_->Text();
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());
  ASSERT_TRUE(vemo_.Running()) << ExitDescription(vemo_.WaitForExit(0ms)) << "\n" << vemo_.Log();

  // The same server and the same port again: vemo finds its way back on its own.
  ASSERT_TRUE(StartTestServer(15s)) << "the JACK server did not start again";
  sender_ = std::make_unique<JackMidiSender>(kClient, "keys");
  ASSERT_TRUE(WaitForConnection(sender_->PortName(), 15s));
  EXPECT_TRUE(Translates(*sender_));
  EXPECT_FALSE(AnyKeyDown());
}

// A server that hangs (stopped, not dead) sends no notice and answers no request. vemo must
// not wait on it for more than a moment, whatever it is doing, and no key may stay down.
TEST_F(Faults, AHungJackServerHoldsNoKeyDownAndDoesNotDelayTheEnd) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();
  PausedTestServer paused;
  kill(vemo_.Pid(), SIGTERM);
  const std::optional<int> status = vemo_.WaitForExit(8s);
  EXPECT_TRUE(ExitedWith(status, 0)) << "vemo did not end on SIGTERM: " << ExitDescription(status) << "\n"
                                     << vemo_.Log();
  EXPECT_TRUE(recorder_->WaitForKeys(2, 1s));
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());
}

// Switching ports while the server hangs: to vemo's own port (no request to the server) or
// to another client's port (a request that is never answered).
TEST_F(Faults, SwitchingToVemosOwnPortUnderAHungJackServerLiftsTheKeyAndKeepsTheWindowAnswering) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  ASSERT_NO_FATAL_FAILURE(SwitchUnderAHungServer("v"));  // "v" chooses "vemo"
  // The server runs again: vemo is still on it with one client, its own port open.
  EXPECT_TRUE(WaitFor(15s, [] {
    const std::string ports = RunCommand("jack_lsp 2>/dev/null");
    return ports.find("vemo:in\n") != std::string::npos && ports.find("vemo-") == std::string::npos;
  })) << RunCommand("jack_lsp 2>&1") << vemo_.Log();
}

TEST_F(Faults, SwitchingToAnotherJackPortUnderAHungJackServerLiftsTheKeyKeepsTheWindowAnsweringAndRecovers) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  JackMidiSender second("fault-second", "keys");
  ASSERT_NO_FATAL_FAILURE(SwitchUnderAHungServer("fault-sec"));
  // The server runs again: vemo comes back with one client and opens the port chosen.
  EXPECT_TRUE(WaitForConnection(second.PortName(), 20s));
  EXPECT_EQ(RunCommand("jack_lsp 2>/dev/null").find("vemo-"), std::string::npos) << RunCommand("jack_lsp 2>&1");
  recorder_->Focus(5s);
  EXPECT_TRUE(Translates(second));
}

TEST_F(Faults, StartingUnderAHungJackServerShowsTheWindowAndOpensThePortOnceItAnswers) {
  desktop_ = std::make_unique<XDesktop>();
  noRepeat_ = std::make_unique<AutoRepeatOff>();
  sender_ = std::make_unique<JackMidiSender>(kClient, "keys");
  {
    PausedTestServer paused;
    vemo_.Start();
    window_ = desktop_->WaitForTopLevel("VEMO", 15s);
    ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();
  }
  ASSERT_TRUE(WaitForConnection(sender_->PortName(), 20s));
  EXPECT_EQ(RunCommand("jack_lsp 2>/dev/null").find("vemo-"), std::string::npos) << RunCommand("jack_lsp 2>&1");
  recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
  ASSERT_TRUE(recorder_->Focus(5s)) << "the recorder window did not get the focus";
  EXPECT_TRUE(Translates(*sender_));
}

TEST_F(Faults, TheSendingPortClosingUnderAHeldNoteReleasesItAndItsReturnIsReopened) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();

  sender_.reset();  // the client and its port go away under the held note
  EXPECT_TRUE(recorder_->WaitForKeys(2, 5s)) << "the held key was not released: " << recorder_->Text();
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());

  sender_ = std::make_unique<JackMidiSender>(kClient, "keys");  // the same name again
  ASSERT_TRUE(WaitForConnection(sender_->PortName(), 10s));
  EXPECT_TRUE(Translates(*sender_));
}

TEST_F(Faults, ASecondPortComingAndGoingLeavesTheOpenPortTranslating) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  auto second = std::make_unique<JackMidiSender>("fault-second", "keys");
  // Give vemo time to list it; nothing must change for the open port.
  recorder_->Listen(500ms);
  EXPECT_TRUE(Translates(*sender_));
  EXPECT_FALSE(JackPortConnected(second->PortName())) << "vemo switched to the new port";
  second->SendOne({0x90, 0x45, 100});
  second->SendOne({0x80, 0x45, 0});
  ASSERT_TRUE(second->WaitUntilSent(5s));

  // A note held on the open port while the other one goes.
  recorder_->Clear();
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43));
  second.reset();
  recorder_->Listen(500ms);
  EXPECT_EQ(recorder_->Text(), "+a") << "the second port's notes or its going reached the keys";
  EXPECT_TRUE(JackPortConnected(sender_->PortName()));
  ASSERT_TRUE(Play(*sender_, 0x80, 0x43));
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_TRUE(Translates(*sender_));
  EXPECT_FALSE(AnyKeyDown());
}

TEST_F(Faults, ABurstOf100000MessagesLeavesNoKeyDownAndVemoStillTranslates) {
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  // Note-on/off pairs over the eight mapped notes 0x43-0x4A ("a" to "k").
  std::vector<JackMidiSender::Message> burst;
  burst.reserve(100000);
  for (int i = 0; i < 50000; ++i) {
    const auto note = static_cast<std::uint8_t>(0x43 + i % 8);
    burst.push_back({0x90, note, 100});
    burst.push_back({0x80, note, 0});
  }
  // The test's thread reads the keys meanwhile, so that the X server never holds them back.
  std::thread sending([&] { sender_->Send(burst); });
  while (sender_->SentCount() < burst.size() && !sender_->ServerGone()) recorder_->Listen(20ms);
  sending.join();
  ASSERT_TRUE(sender_->WaitUntilSent(10s));

  // Once vemo has worked through what it kept, nothing is down, and it stays so.
  EXPECT_TRUE(WaitFor(30s, [&] {
    recorder_->Listen(100ms);
    return !AnyKeyDown();
  })) << "keys still down: " << KeysDown().size() << "\n" << vemo_.Log();
  recorder_->Listen(1s);
  EXPECT_FALSE(AnyKeyDown());
  ASSERT_TRUE(vemo_.Running()) << ExitDescription(vemo_.WaitForExit(0ms)) << "\n" << vemo_.Log();

  // Every key that went down came up again: presses were dropped (and counted), releases not.
  std::map<std::string, long> balance;
  std::size_t presses = 0;
  for (const RecordedKey& key : recorder_->Keys()) {
    balance[key.name] += key.press ? 1 : -1;
    if (key.press) ++presses;
  }
  for (const auto& [name, held] : balance) EXPECT_EQ(held, 0) << name;
  std::printf("burst: 50000 presses sent, %zu typed\n", presses);

  EXPECT_TRUE(Translates(*sender_));
}

// Two pedals and a note held while vemo's thread stalls (an X server grab, as a screenshot tool
// makes) and a knob sends 3,000 values: the queue fills up, and the note-off and both
// pedal-ups that come after the knob still lift every key, Shift included.
TEST_F(Faults, PedalsAndANoteHeldThroughAStallAndAKnobsFloodAllComeUp) {
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary)
      << R"({"format": 1, "keyMap": "cc40={Space}\ncc42=+{Tab}\n43=a\n44=s\n"})";
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  sender_->Send({{0xB0, 0x40, 0x7F}, {0xB0, 0x42, 0x7F}, {0x90, 0x43, 0x64}});
  ASSERT_TRUE(recorder_->WaitForKeys(4, 5s)) << recorder_->Text() << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  {
    ServerGrab grab;
    // A keystroke makes vemo wait for the server, which answers nobody else now.
    sender_->Send({{0x90, 0x44, 0x64}, {0x80, 0x44, 0x00}});
    std::vector<JackMidiSender::Message> knob;
    for (int i = 0; i < 3000; ++i) knob.push_back({0xB0, 0x01, static_cast<std::uint8_t>(i % 128)});
    knob.insert(knob.end(), {{0x80, 0x43, 0x00}, {0xB0, 0x40, 0x00}, {0xB0, 0x42, 0x00}});
    std::this_thread::sleep_for(300ms);
    sender_->Send(knob, 200us);
    ASSERT_TRUE(sender_->WaitUntilSent(10s));
    std::this_thread::sleep_for(1500ms);
  }
  EXPECT_TRUE(WaitFor(10s, [&] {
    recorder_->Listen(100ms);
    return !AnyKeyDown();
  })) << "keys still down: " << KeysDown().size() << "\n" << recorder_->Text() << "\n" << vemo_.Log();
  EXPECT_TRUE(Translates(*sender_));
}

// The children of `pid`'s main thread (zombies too, until reaped).
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) children.push_back(child);
  return children;
}

std::string CommandOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// A runtime folder (XDG_RUNTIME_DIR) of the test's own, removed with it.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = "/tmp/vemo-e2e-runtime-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::vector<std::string> Environment() const { return {"XDG_RUNTIME_DIR=" + path_}; }
  std::size_t KeyRecords() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (entry.path().filename().string().starts_with("vemo-keys-")) ++count;
    }
    return count;
  }

 private:
  std::string path_;
};

// vemo and its key guard killed together (`pkill -9 vemo`, a cgroup kill): nobody is left to
// lift the held key or give it its repeat back. The next start does, from what vemo recorded
// before the key went down.
TEST_F(Faults, VemoAndItsKeyGuardKilledTogetherLeaveNothingDownOnceVemoStartsAgain) {
  RuntimeFolder runtime;
  const KeyRepeat before = ServerKeyRepeat();
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort(runtime.Environment()));
  const std::vector<pid_t> children = ChildrenOf(vemo_.Pid());
  ASSERT_EQ(children.size(), 1u) << "vemo should have one child, its key guard";
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();
  ASSERT_EQ(KeysDown().size(), 1u);
  ASSERT_NE(ServerKeyRepeat().keys, before.keys);

  // Stopped first, so that it cannot see its guard go; then both killed.
  ASSERT_EQ(kill(vemo_.Pid(), SIGSTOP), 0);
  ASSERT_EQ(kill(children.front(), SIGKILL), 0);
  ASSERT_EQ(kill(vemo_.Pid(), SIGKILL), 0);
  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status && WIFSIGNALED(*status)) << ExitDescription(status);
  recorder_->Listen(300ms);
  ASSERT_EQ(KeysDown().size(), 1u) << "the key went up with nobody to lift it";
  EXPECT_EQ(runtime.KeyRecords(), 1u);

  vemo_.Start(runtime.Environment());
  ASSERT_NE(desktop_->WaitForTopLevel("VEMO", 15s), 0u) << "vemo's window did not appear\n" << vemo_.Log();
  EXPECT_TRUE(WaitFor(5s, [] { return !AnyKeyDown(); })) << "the key is still down\n" << vemo_.Log();
  EXPECT_EQ(ServerKeyRepeat().keys, before.keys);
  EXPECT_TRUE(recorder_->WaitForKeys(2, 5s));
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_EQ(runtime.KeyRecords(), 1u);  // the new vemo's own
  ASSERT_TRUE(WaitForConnection(sender_->PortName(), 10s));
  ASSERT_TRUE(recorder_->Focus(5s));
  EXPECT_TRUE(Translates(*sender_));
}

// A key guard that is killed while vemo runs is noticed (not left a zombie) and replaced; the
// new one knows what vemo holds and lifts it when vemo is killed in turn.
TEST_F(Faults, AKilledKeyGuardIsReplacedAndItsSuccessorLiftsWhatAKilledVemoHeld) {
  struct AdoptOrphans {
    AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } adopt;
  RuntimeFolder runtime;
  const KeyRepeat before = ServerKeyRepeat();
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort(runtime.Environment()));
  const std::vector<pid_t> first = ChildrenOf(vemo_.Pid());
  ASSERT_EQ(first.size(), 1u) << "vemo should have one child, its key guard";
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();  // held while the guard dies
  ASSERT_EQ(kill(first.front(), SIGKILL), 0);
  pid_t second = -1;
  EXPECT_TRUE(WaitFor(5s, [&] {
    const std::vector<pid_t> now = ChildrenOf(vemo_.Pid());
    if (now.size() != 1 || now.front() == first.front()) return false;
    second = now.front();
    return true;
  })) << "children: " << ChildrenOf(vemo_.Pid()).size() << "\n" << vemo_.Log();
  ASSERT_GT(second, 0);
  // Run again from vemo's executable, it names itself once it has started.
  EXPECT_TRUE(WaitFor(5s, [&] { return CommandOf(second) == "vemo-keyguard"; })) << CommandOf(second);
  ASSERT_TRUE(Play(*sender_, 0x90, 0x44)) << vemo_.Log();  // held after it came
  ASSERT_EQ(KeysDown().size(), 2u);

  ASSERT_EQ(kill(vemo_.Pid(), SIGKILL), 0);
  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status && WIFSIGNALED(*status)) << ExitDescription(status);
  EXPECT_TRUE(WaitFor(5s, [] { return !AnyKeyDown(); })) << "keys down: " << KeysDown().size();
  EXPECT_EQ(ServerKeyRepeat().keys, before.keys);
  int guardStatus = 0;
  EXPECT_TRUE(WaitFor(5s, [&] { return waitpid(second, &guardStatus, WNOHANG) == second; }))
      << "the new key guard is still there";
  EXPECT_EQ(runtime.KeyRecords(), 0u);
}

// A key whose release waits for its hold is down as far as the key guard knows: vemo killed
// before the release leaves nothing down.
TEST_F(Faults, AKilledVemoWhoseReleaseWaitsForItsHoldLeavesNothingDown) {
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": "@hold=1000\n43=a\n"})";
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  ASSERT_TRUE(Play(*sender_, 0x90, 0x43)) << vemo_.Log();
  sender_->SendOne({0x80, 0x43, 0});
  ASSERT_TRUE(sender_->WaitUntilSent(5s));
  recorder_->Listen(100ms);
  ASSERT_EQ(recorder_->Text(), "+a") << "the release did not wait for the hold";
  ASSERT_EQ(KeysDown().size(), 1u);

  ASSERT_EQ(kill(vemo_.Pid(), SIGKILL), 0);
  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status && WIFSIGNALED(*status)) << ExitDescription(status);
  EXPECT_TRUE(WaitFor(500ms, [] { return !AnyKeyDown(); })) << "keys down: " << KeysDown().size();
}

// Whether process `pid` is stopped (by a signal), as /proc says.
bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

// Ctrl+Z in a terminal (SIGTSTP) with Shift and a key held: both go up before vemo stops, so
// that the user's typing meanwhile is not in capitals; after SIGCONT vemo translates again.
TEST_F(Faults, StoppedFromATerminalVemoLetsGoOfEveryKeyFirst) {
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": "43=+a\n44=s\n"})";
  ASSERT_NO_FATAL_FAILURE(StartVemoWithPort());
  sender_->SendOne({0x90, 0x43, 100});
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text() << "\n" << vemo_.Log();
  ASSERT_EQ(KeysDown().size(), 2u) << recorder_->Text();

  ASSERT_EQ(kill(vemo_.Pid(), SIGTSTP), 0);
  EXPECT_TRUE(WaitFor(5s, [&] { return Stopped(vemo_.Pid()); })) << "vemo did not stop\n" << vemo_.Log();
  EXPECT_TRUE(KeysDown().empty()) << KeysDown().size() << " keys held while vemo is stopped";
  EXPECT_TRUE(recorder_->WaitForKeys(4, 5s));
  EXPECT_EQ(recorder_->Text(), "+Shift_L +a -a -Shift_L");

  ASSERT_EQ(kill(vemo_.Pid(), SIGCONT), 0);
  EXPECT_TRUE(WaitFor(5s, [&] { return !Stopped(vemo_.Pid()); }));
  sender_->SendOne({0x80, 0x43, 0});  // its key is up already: nothing more
  EXPECT_TRUE(Translates(*sender_));
}

TEST(FaultStart, WithoutAnXDisplayVemoSaysSoAndExitsWithAnError) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::vector<const char*> said;  // parts of the message
  };
  // The desktop's language, whatever the test's own locale is (LC_ALL wins over the others).
  const Case cases[] = {
      {"DISPLAY not set",
       {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL=zh_CN.UTF-8"},
       {"vemo：无法打开显示", "（DISPLAY 未设置）", "请在桌面会话中运行 vemo"}},
      // A display number nobody serves (the tests' own servers use 87-199).
      {"DISPLAY without a server",
       {"DISPLAY=:239", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL=zh_CN.UTF-8"},
       {"vemo：无法打开显示", "（DISPLAY 为“:239”）", "请在桌面会话中运行 vemo"}},
      {"DISPLAY not set, in English",
       {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL=en_US.UTF-8"},
       {"vemo: cannot open the display (DISPLAY is not set): run vemo in a desktop session"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VemoProcess vemo(VEMO_EXECUTABLE);
    vemo.Start(c.environment);
    const std::optional<int> status = vemo.WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << "vemo still runs\n" << vemo.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
        << "expected a non-zero exit status, got: " << ExitDescription(status) << "\n" << vemo.Log();
    for (const char* part : c.said) EXPECT_NE(vemo.Log().find(part), std::string::npos) << part << "\n" << vemo.Log();
  }
}

// Without a tray a hidden window could never come back and "退出" is out of reach: closing
// the window asks (a box titled "vemo"). Closing the question keeps vemo, minimised and never
// withdrawn; its default answer, "退出", ends vemo cleanly.
TEST(FaultStart, WithoutATrayHostTheWindowShowsAndClosingItMinimizesInsteadOfHiding) {
  PrivateXServer server;  // no tray host, no window manager
  // This test's desktop, its vemo and its helpers all use that server.
  ASSERT_EQ(setenv("DISPLAY", server.Name().c_str(), 1), 0);
  XDesktop desktop;
  ASSERT_EQ(desktop.TrayOwner(), 0u);

  VemoProcess vemo(VEMO_EXECUTABLE);
  vemo.Start();
  const unsigned long window = desktop.WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window, 0u) << "vemo's window did not appear\n" << vemo.Log() << desktop.Tree();

  IconifyRequests iconify(server.Name());
  desktop.RequestClose(window);
  unsigned long question = desktop.WaitForTopLevel("vemo", 15s);
  ASSERT_NE(question, 0u) << "closing without a tray asked nothing\n" << vemo.Log() << desktop.Tree();
  desktop.RequestClose(question);  // the question's own close: keep vemo
  EXPECT_TRUE(iconify.WaitFor(window, 5s)) << "closing did not ask to minimize the window\n" << vemo.Log();
  // Without a window manager nobody iconifies it: it stays on the screen, never withdrawn.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(desktop.IsMapped(window)) << "the window was hidden with no tray to bring it back";
  ASSERT_TRUE(vemo.Running()) << ExitDescription(vemo.WaitForExit(0ms)) << "\n" << vemo.Log();

  desktop.RequestClose(window);
  question = desktop.WaitForTopLevel("vemo", 15s);
  ASSERT_NE(question, 0u) << "the second close asked nothing\n" << vemo.Log() << desktop.Tree();
  desktop.Focus(question);
  ASSERT_TRUE(desktop.WaitForFocus(question, 5s));
  desktop.Type("\n");  // the default answer: 退出
  EXPECT_TRUE(ExitedWith(vemo.WaitForExit(10s), 0)) << vemo.Log();
}

TEST_F(Faults, WithoutAMidiServerVemoStartsWithNoPort) {
  desktop_ = std::make_unique<XDesktop>();
  // A server name that no server runs under; vemo must not start one.
  vemo_.Start({"JACK_DEFAULT_SERVER=vemo-fault-absent", "JACK_NO_START_SERVER=1"});
  window_ = desktop_->WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(vemo_.Running()) << ExitDescription(vemo_.WaitForExit(0ms)) << "\n" << vemo_.Log();
  EXPECT_TRUE(desktop_->IsMapped(window_));
  // What the window says about it is checked by the widget tests.
}

TEST_F(Faults, AMidiServerStartedAfterVemoIsFoundAndItsPortOpened) {
  desktop_ = std::make_unique<XDesktop>();
  ASSERT_TRUE(KillTestServer(SIGTERM, 10s)) << "the JACK server did not stop";
  vemo_.Start();
  window_ = desktop_->WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();

  ASSERT_TRUE(StartTestServer(15s)) << "the JACK server did not start again";
  sender_ = std::make_unique<JackMidiSender>(kClient, "keys");
  ASSERT_TRUE(WaitForConnection(sender_->PortName(), 15s));
  recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
  ASSERT_TRUE(recorder_->Focus(5s));
  EXPECT_TRUE(Translates(*sender_));
}

}  // namespace
}  // namespace vemo::test
