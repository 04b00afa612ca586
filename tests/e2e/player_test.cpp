// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo playing a MIDI file written by the test into a window that has the focus, on
// the test X server: a mapped note's {Play} starts it at once and every note is typed in
// order; Pause, Stop and the end let go of every key; `vemo FILE.mid` hands the file to the
// vemo that runs. Run under scripts/with-test-servers.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clean_exit.h"
#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "support/smf_writer.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

// Notes to letters, and the player's actions on notes a file never plays.
constexpr char kMap[] = "3c=a\n3e=s\n40=d\n41=f\n7f={Play}\n7e={Pause}\n7d={Stop}\n";

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<XDesktop>();
    sender_ = std::make_unique<JackMidiSender>("vemo-e2e", "keys");
    recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
  }
  void TearDown() override {
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));
    }
    EXPECT_FALSE(AnyKeyDown());
  }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = std::filesystem::path(vemo_.ConfigHome()) / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Starts vemo with the map and the arguments; the recorder has the focus afterwards.
  void StartVemo(const std::vector<std::string>& arguments = {}) {
    const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
    std::filesystem::create_directories(folder);
    std::string json;
    for (const char* c = kMap; *c != 0; ++c) json += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": ")" << json << "\"}";
    vemo_.Start({}, arguments);
    ASSERT_NE(desktop_->WaitForTopLevel("VEMO", 15s), 0u) << vemo_.Log();
    ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender_->PortName()); })) << vemo_.Log();
    if (!arguments.empty()) {
      ASSERT_NE(desktop_->WaitForTopLevel("VEMO - 播放 MIDI 文件", 15s), 0u) << vemo_.Log();
    }
    ASSERT_TRUE(recorder_->Focus(5s));
  }

  void Action(std::uint8_t note) {
    sender_->SendOne({0x90, note, 100});
    sender_->SendOne({0x80, note, 0});
  }

  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<JackMidiSender> sender_;
  std::unique_ptr<X11KeyRecorder> recorder_;
};

// Format 1 with a tempo track that doubles the tempo halfway: 24 ticks a quarter at 480 ms,
// 20 ms a tick; a note every 6 ticks, held 3 (120 ms apart, then 60). `lead`: ticks before the
// first note.
Bytes Scale(std::uint32_t lead = 0) {
  SmfTrack tempo;
  tempo.Tempo(0, 480'000).Tempo(24, 240'000).End();
  SmfTrack notes;
  notes.Name("Scale");
  std::uint32_t delta = lead;
  for (int round = 0; round < 2; ++round) {
    for (const std::uint8_t note : std::vector<std::uint8_t>{0x3c, 0x3e, 0x40, 0x41}) {
      notes.Event(delta, {0x90, note, 90}).Event(3, {0x80, note, 0});
      delta = 3;
    }
  }
  notes.End();
  return WriteSmf(1, 24, {tempo, notes});
}

TEST_F(Player, AMappedPlayNotePlaysTheFileAtOnceEveryNoteInOrderAndTheEndLetsGo) {
  const std::string file = WriteFile("scale.mid", Scale());
  ASSERT_NO_FATAL_FAILURE(StartVemo({file}));
  Action(0x7f);
  ASSERT_TRUE(recorder_->WaitForKeys(16, 10s)) << recorder_->Text() << "\n" << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a +s -s +d -d +f -f +a -a +s -s +d -d +f -f");
  // The tempo change is played: the presses of the second round come closer together (120 ms
  // apart, then 60; the spread itself is measured by the benchmark).
  const auto& keys = recorder_->Keys();
  const auto gap = [&](std::size_t from) { return keys[from + 6].monotonicNs - keys[from].monotonicNs; };
  EXPECT_LT(gap(8) * 4, gap(0) * 3) << recorder_->Text();
  recorder_->Listen(300ms);
  EXPECT_EQ(recorder_->Keys().size(), 16u) << recorder_->Text();
  EXPECT_FALSE(AnyKeyDown());
}

// A note held for seconds: Pause and Stop let go of it at once; Play after Stop starts over.
TEST_F(Player, PauseAndStopLetGoOfEveryKey) {
  SmfTrack track;
  track.Event(0, {0x90, 0x3c, 90}).Event(0, {0x90, 0x3e, 90}).Event(96 * 8, {0x80, 0x3c, 0}).Event(0, {0x80, 0x3e, 0})
      .Event(0, {0x90, 0x40, 90}).Event(96 * 8, {0x80, 0x40, 0}).End();
  const std::string file = WriteFile("held.mid", WriteSmf(0, 96, {track}));  // 4 s a chord
  ASSERT_NO_FATAL_FAILURE(StartVemo({file}));

  Action(0x7f);
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text() << "\n" << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a +s");
  recorder_->Clear();
  Action(0x7e);  // {Pause}: the player's while it plays
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text();
  EXPECT_FALSE(AnyKeyDown());
  recorder_->Listen(500ms);
  EXPECT_EQ(recorder_->Text(), "-a -s") << "nothing is typed while paused";
  recorder_->Clear();

  Action(0x7e);  // again: goes on from where it was; the chord's release is not sent again
  Action(0x7d);  // {Stop}
  recorder_->Listen(300ms);
  EXPECT_EQ(recorder_->Text(), "");
  recorder_->Clear();
  Action(0x7f);  // from the start again
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text();
  EXPECT_EQ(recorder_->Text(), "+a +s");
  Action(0x7d);
  ASSERT_TRUE(recorder_->WaitForKeys(4, 5s)) << recorder_->Text();
  EXPECT_EQ(recorder_->Text(), "+a +s -a -s");
  EXPECT_FALSE(AnyKeyDown());
}

// The instrument's notes type beside the file's, through the same map.
TEST_F(Player, TheInstrumentTypesWhileAFilePlays) {
  SmfTrack track;
  track.Event(0, {0x90, 0x3c, 90}).Event(96 * 8, {0x80, 0x3c, 0}).End();
  const std::string file = WriteFile("held.mid", WriteSmf(0, 96, {track}));  // 4 s
  ASSERT_NO_FATAL_FAILURE(StartVemo({file}));
  Action(0x7f);
  ASSERT_TRUE(recorder_->WaitForKeys(1, 5s)) << recorder_->Text() << "\n" << vemo_.Log();
  sender_->SendOne({0x90, 0x40, 100});
  sender_->SendOne({0x80, 0x40, 0});
  ASSERT_TRUE(recorder_->WaitForKeys(3, 5s)) << recorder_->Text();
  Action(0x7d);
  ASSERT_TRUE(recorder_->WaitForKeys(4, 5s)) << recorder_->Text();
  EXPECT_EQ(recorder_->Text(), "+a +d -d -a");
}

// Ctrl+Shift+F9, the default Play shortcut, pressed while another window has the focus.
TEST_F(Player, TheGlobalPlayShortcutPlaysWhileAnotherWindowHasTheFocus) {
  const std::string file = WriteFile("scale.mid", Scale(25));  // half a second before the first note
  ASSERT_NO_FATAL_FAILURE(StartVemo({file}));
  Display* display = OpenOrThrow();
  const auto key = [&](KeySym sym, bool press) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press ? True : False, CurrentTime);
    XFlush(display);
  };
  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  key(XK_F9, true);
  key(XK_F9, false);
  key(XK_Shift_L, false);
  key(XK_Control_L, false);
  XCloseDisplay(display);
  recorder_->Listen(200ms);
  EXPECT_EQ(recorder_->Text().find("F9"), std::string::npos) << "the shortcut went to vemo: " << recorder_->Text();
  recorder_->Clear();
  ASSERT_TRUE(recorder_->WaitForKeys(16, 10s)) << recorder_->Text() << "\n" << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a +s -s +d -d +f -f +a -a +s -s +d -d +f -f");
}

// A later `vemo FILE.mid` hands the file to the vemo that runs, and ends.
TEST_F(Player, ALaterStartWithAFileHandsItToTheRunningVemo) {
  const std::string file = WriteFile("scale.mid", Scale());
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  {
    VemoProcess second(VEMO_EXECUTABLE);
    second.Start({"XDG_CONFIG_HOME=" + vemo_.ConfigHome()}, {file});
    const std::optional<int> status = second.WaitForExit(15s);
    EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << second.Log();
  }
  ASSERT_NE(desktop_->WaitForTopLevel("VEMO - 播放 MIDI 文件", 15s), 0u) << vemo_.Log();
  ASSERT_TRUE(recorder_->Focus(5s));
  Action(0x7f);
  ASSERT_TRUE(recorder_->WaitForKeys(16, 10s)) << recorder_->Text() << "\n" << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a +s -s +d -d +f -f +a -a +s -s +d -d +f -f");
}

}  // namespace
}  // namespace vemo::test
