// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program inside the VM, as a Linux desktop user runs it: no JACK server, a
// virtual raw MIDI device as the keyboard; keys through XTest into a focused window on a
// desktop (Xvfb and a tray host), or through uinput with no display at all.
#include <linux/input-event-codes.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alsa_tools.h"
#include "clean_exit.h"
#include "support/process/child_process.h"
#include "support/x11/private_x_server.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "vm_support.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
using Key = EvdevReader::KeyEvent;

// Everything runs many times slower under emulation: generous bounds.
constexpr auto kStartTimeout = 90s;

const SeqAddress kVirmidi00{16, 0};
const SeqAddress kMidiThrough{14, 0};

class ProgramVm : public ::testing::Test {
 protected:
  void SetUp() override { VEMO_SKIP_UNLESS_IN_VM(); }
  // The environment of a desktop user's session without JACK.
  static std::vector<std::string> Session(std::vector<std::string> more) {
    more.insert(more.end(), {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER"});
    return more;
  }
  // Waits until vemo reads from the port (it opened it).
  bool Reads(SeqAddress port, std::chrono::seconds timeout = 60s) {
    return WaitUntil([&] { return observer_.ReadBy(port, "vemo"); }, timeout);
  }

  SeqClient observer_{"observer", 0};
  VemoProcess vemo_{VEMO_EXECUTABLE};
};

// A tray host for the X server `display`.
ChildProcess TrayHost(const std::string& display) {
  return ChildProcess({"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel", "--width", "200",
                       "--height", "28"},
                      {{"DISPLAY=" + display}});
}

TEST_F(ProgramVm, OnADesktopAVirmidiKeyboardTypesIntoTheFocusedWindowAndAnUnplugLiftsTheKey) {
  PrivateXServer x;
  setenv("DISPLAY", x.Name().c_str(), 1);
  ChildProcess tray = TrayHost(x.Name());
  XDesktop desktop;
  ASSERT_TRUE(WaitUntil([&] { return desktop.TrayOwner() != 0; }, 30s)) << "no tray host";

  vemo_.Start(Session({"DISPLAY=" + x.Name()}));
  ASSERT_NE(desktop.WaitForTopLevel("VEMO", kStartTimeout), 0u) << "no window\n" << vemo_.Log();
  // The keyboard is opened at start, not ALSA's loopback port listed before it.
  ASSERT_TRUE(Reads(kVirmidi00)) << "vemo did not open VirMIDI 0-0\n" << vemo_.Log();
  EXPECT_FALSE(observer_.ReadBy(kMidiThrough, "vemo"));

  X11KeyRecorder recorder(x.Name().c_str(), 40, 40);
  ASSERT_TRUE(recorder.Focus(10s));
  {
    RawMidiDevice keyboard(0, 0);
    ASSERT_TRUE(keyboard.Write({0x90, 0x43, 0x64}));
    ASSERT_TRUE(recorder.WaitForKeys(1, 20s)) << vemo_.Log();
    ASSERT_TRUE(keyboard.Write({0x80, 0x43, 0x00}));
    ASSERT_TRUE(recorder.WaitForKeys(2, 20s));
    EXPECT_EQ(recorder.Text(), "+a -a");
    EXPECT_FALSE(AnyKeyDown(x.Name().c_str()));

    // Held when the device goes away: the key goes up.
    ASSERT_TRUE(keyboard.Write({0x90, 0x44, 0x64}));
    ASSERT_TRUE(recorder.WaitForKeys(3, 20s));
  }
  ASSERT_TRUE(UnplugVirmidi());
  EXPECT_TRUE(recorder.WaitForKeys(4, 20s));
  EXPECT_EQ(recorder.Text(), "+a -a +s -s");
  EXPECT_FALSE(AnyKeyDown(x.Name().c_str()));

  // Plugged in again: vemo opens it again by itself.
  ASSERT_EQ(PlugVirmidi(), "");
  ASSERT_TRUE(Reads(kVirmidi00)) << "vemo did not reopen VirMIDI 0-0\n" << vemo_.Log();
  RawMidiDevice keyboard(0, 0);
  ASSERT_TRUE(keyboard.Write({0x90, 0x43, 0x64, 0x80, 0x43, 0x00}));
  EXPECT_TRUE(recorder.WaitForKeys(6, 20s));
  EXPECT_EQ(recorder.Text(), "+a -a +s -s +a -a");
  EXPECT_TRUE(StopsCleanly(vemo_));
}

class ProgramWithoutDisplay : public ProgramVm {
 protected:
  void Start() {
    vemo_.Start(Session({"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}));
    ASSERT_TRUE(reader_.Open(kUinputName, kStartTimeout)) << "no uinput keyboard\n" << vemo_.Log();
    EXPECT_FALSE(libevdev_has_event_type(reader_.Device(), EV_REP));
    ASSERT_TRUE(Reads(kVirmidi00)) << vemo_.Log();
  }
  static constexpr char kUinputName[] = "vemo";
  EvdevReader reader_;
  RawMidiDevice keyboard_{0, 0};
};

TEST_F(ProgramWithoutDisplay, KeysGoThroughUinputAndAreLiftedAtExit) {
  Start();
  ASSERT_TRUE(keyboard_.Write({0x90, 0x43, 0x64}));
  EXPECT_EQ(reader_.NextKey(20s), (Key{KEY_A, 1}));
  ASSERT_TRUE(keyboard_.Write({0x80, 0x43, 0x00, 0x90, 0x44, 0x64}));
  // A's release waits for the key timing's minimum hold when the note-off comes sooner, and S
  // does not wait for it: either may come first.
  const std::optional<Key> first = reader_.NextKey(20s);
  const std::optional<Key> second = reader_.NextKey(20s);
  EXPECT_TRUE((first == Key{KEY_A, 0} && second == Key{KEY_S, 1}) || (first == Key{KEY_S, 1} && second == Key{KEY_A, 0}))
      << testing::PrintToString(first) << " " << testing::PrintToString(second);
  // Held for longer than a repeat delay: still one key-down.
  EXPECT_EQ(reader_.NextKey(1500ms), std::nullopt);
  EXPECT_TRUE(StopsCleanly(vemo_));
  const auto after = reader_.KeysUntilQuiet(2s);
  EXPECT_TRUE((!after.empty() && after.back() == Key{KEY_S, 0}) || reader_.Gone());
}

// A killed vemo cannot lift its keys; the kernel destroys its keyboard and with it the keys.
TEST_F(ProgramWithoutDisplay, AKilledProgramLeavesNoKeyDown) {
  Start();
  ASSERT_TRUE(keyboard_.Write({0x90, 0x43, 0x64}));
  EXPECT_EQ(reader_.NextKey(20s), (Key{KEY_A, 1}));
  kill(vemo_.Pid(), SIGKILL);
  vemo_.WaitForExit(10s);
  const auto after = reader_.KeysUntilQuiet(2s);
  EXPECT_TRUE((!after.empty() && after.back() == Key{KEY_A, 0}) || reader_.Gone());
  std::printf("after SIGKILL the reader %s\n", after.empty() ? "learnt that the device is gone" : "read the key going up");
  EvdevReader again;
  EXPECT_FALSE(again.Open(kUinputName, 500ms)) << "the keyboard outlived the program";
}


// No MIDI device at all: only ALSA's loopback port and vemo's own. vemo opens its own port at
// start, and a MIDI file player connected to it types.
class ProgramWithoutDevice : public ProgramVm {
 protected:
  void SetUp() override {
    ProgramVm::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(UnplugVirmidi());
  }
  void TearDown() override {
    if (InVm()) {
      EXPECT_EQ(PlugVirmidi(), "");
    }
  }
  // A standard MIDI file: note 0x43 held for a quarter note (0.5 s), then note 0x44.
  static std::string WriteSong() {
    const std::string path = "/tmp/vemo-song.mid";
    const unsigned char track[] = {0x00, 0x90, 0x43, 0x64, 0x60, 0x80, 0x43, 0x00, 0x00, 0x90, 0x44, 0x64,
                                   0x30, 0x80, 0x44, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    std::ofstream file(path, std::ios::binary);
    const unsigned char header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                                    'M', 'T', 'r', 'k', 0, 0, 0, sizeof track};
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.write(reinterpret_cast<const char*>(track), sizeof track);
    return path;
  }
  static constexpr char kUinputName[] = "vemo";
  EvdevReader reader_;
};

TEST_F(ProgramWithoutDevice, OpensItsOwnPortAndAPlayerConnectedToItTypes) {
  vemo_.Start(Session({"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}));
  ASSERT_TRUE(reader_.Open(kUinputName, kStartTimeout)) << "no uinput keyboard\n" << vemo_.Log();
  ASSERT_TRUE(WaitUntil([&] { return observer_.Find("vemo", "vemo").client >= 0; }, 60s))
      << "vemo offers no port of its own\n" << vemo_.Log();
  EXPECT_FALSE(observer_.ReadBy(kMidiThrough, "vemo")) << "vemo opened ALSA's loopback port";

  const std::string song = WriteSong();
  ASSERT_EQ(std::system(("aplaymidi -p vemo:0 " + song).c_str()), 0) << "aplaymidi could not play into vemo";
  // A vemo still starting may take the whole song in one burst; then the key timing holds A's
  // release back for its minimum hold while S goes down. Each key still goes down and up, in
  // the song's order.
  std::vector<Key> keys;
  while (keys.size() < 4) {
    const std::optional<Key> key = reader_.NextKey(20s);
    if (!key) break;
    keys.push_back(*key);
  }
  auto at = [&](Key key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  ASSERT_EQ(keys.size(), 4u) << vemo_.Log();
  EXPECT_EQ(keys.front(), (Key{KEY_A, 1}));
  EXPECT_LT(at({KEY_A, 1}), at({KEY_A, 0}));
  EXPECT_LT(at({KEY_S, 1}), at({KEY_S, 0}));
  EXPECT_LT(at({KEY_S, 0}), 4);
  EXPECT_TRUE(StopsCleanly(vemo_));
}

}  // namespace
}  // namespace vemo::test
