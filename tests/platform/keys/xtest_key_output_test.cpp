// SPDX-License-Identifier: GPL-3.0-or-later
// The XTest key output against a real X server (Xvfb from scripts/with-test-servers): what a
// focused X client receives, one key-down per held key, layout changes, and the X server going
// away under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/x11/private_x_server.h"
#include "support/x11/x11_key_recorder.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/xtest_key_output.h"

// After gtest and our headers: Xlib's macros must not reach them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vemo {
namespace {

using namespace std::chrono_literals;
using test::PrivateXServer;
using test::X11KeyRecorder;

class XTestKeyOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && display[0] != '\0')
        << "needs an X server: run under scripts/with-test-servers";
  }
};

// Every digit and letter, pressed and released, reaches the focused window as the key that
// types it, in order, and nothing stays down.
TEST_F(XTestKeyOutputTest, EveryDigitAndLetterArrivesAsItsKey) {
  struct Row {
    VirtualKey key;
    const char* keysym;
  };
  std::vector<Row> rows;
  const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b",
                         "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                         "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  for (VirtualKey key = 0x30; key <= 0x39; ++key) rows.push_back({key, names[key - 0x30]});
  for (VirtualKey key = 0x41; key <= 0x5A; ++key) rows.push_back({key, names[key - 0x41 + 10]});

  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();

  std::string expected;
  std::vector<double> latenciesUs;
  for (const Row& row : rows) {
    for (KeyAction action : {KeyAction::Press, KeyAction::Release}) {
      const std::size_t before = recorder.Keys().size();
      const std::int64_t sent = test::MonotonicNs();
      ASSERT_TRUE(output.Send(row.key, action)) << output.LastError();
      EXPECT_TRUE(output.LastError().empty());
      ASSERT_TRUE(recorder.WaitForKeys(before + 1)) << "no event for " << row.keysym;
      latenciesUs.push_back(static_cast<double>(recorder.Keys().back().monotonicNs - sent) /
                            1000.0);
      expected += std::string(expected.empty() ? "" : " ") +
                  (action == KeyAction::Press ? "+" : "-") + row.keysym;
    }
  }
  recorder.Listen(100ms);  // nothing extra (a repeat, a stray release) may follow
  EXPECT_EQ(recorder.Text(), expected);
  EXPECT_TRUE(recorder.HasFocus());
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});

  std::sort(latenciesUs.begin(), latenciesUs.end());
  std::printf(
      "XTest send -> KeyPress/KeyRelease at another client, %zu keystrokes: median %.1f us, "
      "p90 %.1f us, max %.1f us\n",
      latenciesUs.size(), latenciesUs[latenciesUs.size() / 2],
      latenciesUs[latenciesUs.size() * 9 / 10], latenciesUs.back());
}

TEST_F(XTestKeyOutputTest, ValuesThatNameNoKeySendNothing) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  const VirtualKey unsendable[] = {0x00, 0x2F, 0x3A, 0x40, 0x5B, 0x61, 0x7A, 0xFFFF};
  for (VirtualKey key : unsendable) {
    EXPECT_FALSE(output.Send(key, KeyAction::Press)) << key;
    EXPECT_NE(output.LastError().find("不是数字键或字母键"), std::string::npos);
    EXPECT_FALSE(output.Send(key, KeyAction::Release)) << key;
  }
  recorder.Listen(200ms);
  EXPECT_EQ(recorder.Text(), "");
  EXPECT_TRUE(output.Send('5', KeyAction::Press));
  EXPECT_TRUE(output.LastError().empty());  // only the last send counts
  EXPECT_TRUE(output.Send('5', KeyAction::Release));
  ASSERT_TRUE(recorder.WaitForKeys(2));
  EXPECT_EQ(recorder.Text(), "+5 -5");
}

TEST_F(XTestKeyOutputTest, ABatchLeavesTogetherAtItsEndAndBatchesNest) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  output.BeginBatch();
  output.BeginBatch();
  ASSERT_TRUE(output.Send('A', KeyAction::Press));
  ASSERT_TRUE(output.Send('A', KeyAction::Release));
  output.EndBatch();  // the inner end: still held back
  recorder.Listen(200ms);
  EXPECT_EQ(recorder.Text(), "");
  output.EndBatch();
  ASSERT_TRUE(recorder.WaitForKeys(2));
  // Outside a batch every key leaves at once again.
  ASSERT_TRUE(output.Send('B', KeyAction::Press));
  ASSERT_TRUE(output.Send('B', KeyAction::Release));
  ASSERT_TRUE(recorder.WaitForKeys(4));
  EXPECT_EQ(recorder.Text(), "+a -a +b -b");
  output.EndBatch();  // an unpaired end changes nothing
}

TEST_F(XTestKeyOutputTest, KeysStillHeldAreReleasedWhenTheOutputGoes) {
  X11KeyRecorder recorder;
  {
    XTestKeyOutput output;
    ASSERT_TRUE(output.Working()) << output.LastError();
    ASSERT_TRUE(output.Send('A', KeyAction::Press));
    ASSERT_TRUE(output.Send('7', KeyAction::Press));
    ASSERT_TRUE(output.Send('7', KeyAction::Release));
    ASSERT_TRUE(recorder.WaitForKeys(3));
  }
  ASSERT_TRUE(recorder.WaitForKeys(4));
  recorder.Listen(50ms);
  EXPECT_EQ(recorder.Text(), "+a +7 -7 -a");
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

std::size_t Presses(const X11KeyRecorder& recorder) {
  const auto& keys = recorder.Keys();
  return static_cast<std::size_t>(
      std::count_if(keys.begin(), keys.end(), [](const test::RecordedKey& key) { return key.press; }));
}

// The keycodes that repeat, without `code`.
std::vector<unsigned> Without(std::vector<unsigned> keys, unsigned code) {
  keys.erase(std::remove(keys.begin(), keys.end(), code), keys.end());
  return keys;
}

// The server auto-repeats keys held through XTest; a note held through the output is still one
// press and one release, as with SendInput. The server's repeat stays on throughout, and only
// the held keycode stops repeating, only while it is held.
TEST_F(XTestKeyOutputTest, AHeldKeyIsOneKeyDownWhileTheServerStillRepeats) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  const unsigned code = output.KeycodeOf('A');
  ASSERT_NE(code, 0u);
  const test::KeyRepeat before = test::ServerKeyRepeat();
  ASSERT_TRUE(before.server && before.Repeats(code)) << "the test needs a server that repeats keys (xset r on)";

  // Without the output, a key held through XTest repeats: what the output must prevent.
  Display* direct = test::OpenOrThrow();
  XTestFakeKeyEvent(direct, code, True, CurrentTime);
  XFlush(direct);
  recorder.Listen(1000ms);
  XTestFakeKeyEvent(direct, code, False, CurrentTime);
  XSync(direct, False);
  XCloseDisplay(direct);
  recorder.Listen(100ms);
  ASSERT_GT(Presses(recorder), 1u) << recorder.Text();
  recorder.Clear();

  ASSERT_TRUE(output.Send('A', KeyAction::Press)) << output.LastError();
  ASSERT_TRUE(recorder.WaitForKeys(1));
  const test::KeyRepeat held = test::ServerKeyRepeat();
  EXPECT_TRUE(held.server);
  EXPECT_EQ(held.keys, Without(before.keys, code));
  recorder.Listen(1500ms);
  ASSERT_TRUE(output.Send('A', KeyAction::Release)) << output.LastError();
  ASSERT_TRUE(recorder.WaitForKeys(2));
  recorder.Listen(100ms);
  EXPECT_EQ(recorder.Text(), "+a -a");

  const test::KeyRepeat after = test::ServerKeyRepeat();
  EXPECT_TRUE(after.server);
  EXPECT_EQ(after.keys, before.keys);
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

// Each key gets its repeat back with its own release; the output puts back the repeat of every
// key it still holds when it goes, as it releases them.
TEST_F(XTestKeyOutputTest, RepeatComesBackWithTheReleaseAndWhenTheOutputGoes) {
  X11KeyRecorder recorder;
  const test::KeyRepeat before = test::ServerKeyRepeat();
  {
    XTestKeyOutput output;
    ASSERT_TRUE(output.Working()) << output.LastError();
    const unsigned codeA = output.KeycodeOf('A'), code7 = output.KeycodeOf('7');
    output.BeginBatch();
    ASSERT_TRUE(output.Send('A', KeyAction::Press));
    ASSERT_TRUE(output.Send('7', KeyAction::Press));
    output.EndBatch();
    ASSERT_TRUE(recorder.WaitForKeys(2));
    EXPECT_EQ(test::ServerKeyRepeat().keys, Without(Without(before.keys, codeA), code7));
    ASSERT_TRUE(output.Send('7', KeyAction::Release));
    ASSERT_TRUE(recorder.WaitForKeys(3));
    EXPECT_EQ(test::ServerKeyRepeat().keys, Without(before.keys, codeA));
    recorder.Listen(900ms);  // past the repeat delay
  }
  ASSERT_TRUE(recorder.WaitForKeys(4));
  recorder.Listen(50ms);
  EXPECT_EQ(recorder.Text(), "+a +7 -7 -a");
  EXPECT_EQ(test::ServerKeyRepeat().keys, before.keys);
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

// Changes the server's keyboard mapping for a few keycodes and puts it back afterwards.
class KeyboardLayoutChange {
 public:
  explicit KeyboardLayoutChange(const char* display = nullptr) : display_(XOpenDisplay(display)) {}
  ~KeyboardLayoutChange() {
    if (display_ == nullptr) return;
    for (const auto& [code, syms] : saved_) Apply(code, syms);
    XSync(display_, False);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  unsigned KeycodeOf(KeySym sym) { return XKeysymToKeycode(display_, sym); }

  // Gives `code` the keysyms `lower`, `upper` (in both groups' first two levels).
  void Set(unsigned code, KeySym lower, KeySym upper) {
    if (saved_.count(code) == 0) {
      int perCode = 0;
      KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(code), 1, &perCode);
      saved_[code].assign(syms, syms + perCode);
      XFree(syms);
    }
    std::vector<KeySym> syms(saved_[code].size(), NoSymbol);
    for (std::size_t i = 0; i < syms.size(); i += 2) {
      syms[i] = lower;
      if (i + 1 < syms.size()) syms[i + 1] = upper;
    }
    Apply(code, syms);
    XSync(display_, False);
  }

 private:
  void Apply(unsigned code, std::vector<KeySym> syms) {
    XChangeKeyboardMapping(display_, static_cast<int>(code), static_cast<int>(syms.size()),
                           syms.data(), 1);
  }
  Display* display_;
  std::map<unsigned, std::vector<KeySym>> saved_;
};

TEST_F(XTestKeyOutputTest, FollowsTheLayoutAndFallsBackToTheUsKey) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  ASSERT_TRUE(output.Send('Z', KeyAction::Press) && output.Send('Z', KeyAction::Release));
  ASSERT_TRUE(recorder.WaitForKeys(2));
  recorder.Clear();

  {
    KeyboardLayoutChange layout;
    ASSERT_TRUE(layout.ok());
    const unsigned usY = layout.KeycodeOf(XK_y), usZ = layout.KeycodeOf(XK_z);
    const unsigned usQ = layout.KeycodeOf(XK_q);
    ASSERT_EQ(usQ, 16u + 8u);  // the evdev numbering the US fallback relies on
    // A German-style swap of Y and Z, and no Q at all (its key types a Cyrillic letter).
    layout.Set(usY, XK_z, XK_Z);
    layout.Set(usZ, XK_y, XK_Y);
    layout.Set(usQ, XK_Cyrillic_shorti, XK_Cyrillic_SHORTI);
    recorder.Listen(50ms);  // let the mapping change reach every client

    EXPECT_EQ(output.KeycodeOf('Z'), usY);
    EXPECT_EQ(output.KeycodeOf('Y'), usZ);
    EXPECT_EQ(output.KeycodeOf('Q'), usQ);
    const VirtualKey keys[] = {'Z', 'Y', 'Q'};
    for (VirtualKey key : keys) {
      ASSERT_TRUE(output.Send(key, KeyAction::Press)) << output.LastError();
      ASSERT_TRUE(output.Send(key, KeyAction::Release)) << output.LastError();
    }
    EXPECT_TRUE(recorder.WaitForKeys(6));
    EXPECT_EQ(recorder.Text(), "+z -z +y -y +Cyrillic_shorti -Cyrillic_shorti");
  }
  // The mapping is back: so are the keys.
  recorder.Listen(50ms);
  recorder.Clear();
  ASSERT_TRUE(output.Send('Y', KeyAction::Press) && output.Send('Y', KeyAction::Release));
  ASSERT_TRUE(recorder.WaitForKeys(2));
  EXPECT_EQ(recorder.Text(), "+y -y");
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

TEST(XTestServerLoss, SendFailsWithAMessageAndRecoversWhenTheServerReturns) {
  PrivateXServer server;
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  ASSERT_TRUE(output.Send('A', KeyAction::Press));

  server.Stop();
  EXPECT_FALSE(output.Send('A', KeyAction::Release));
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.LastError(),
            "与 X 显示“" + server.Name() + "”的连接已断开：vemo 会自动重新连接");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(output.Send('B', KeyAction::Press));

  ASSERT_TRUE(server.Restart());
  X11KeyRecorder recorder(server.Name().c_str());
  bool sent = false;
  for (int i = 0; i < 40 && !sent; ++i) {  // a new connection is tried once a second
    sent = output.Send('C', KeyAction::Press);
    if (!sent) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(sent) << output.LastError();
  EXPECT_TRUE(output.Working());
  ASSERT_TRUE(output.Send('C', KeyAction::Release));
  ASSERT_TRUE(recorder.WaitForKeys(2));
  EXPECT_EQ(recorder.Text(), "+c -c");
  EXPECT_EQ(test::KeysDown(server.Name().c_str()), std::vector<unsigned>{});
}

// A key held while the layout changes is released on the keycode it went down on, not on the
// one its letter has moved to: that would leave the first down in the server, repeating.
TEST(XTestLayoutChangeWhileHeld, ReleaseGoesToTheKeycodePressed) {
  PrivateXServer server;
  X11KeyRecorder recorder(server.Name().c_str());
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  KeyboardLayoutChange layout(server.Name().c_str());
  ASSERT_TRUE(layout.ok());
  const unsigned usY = layout.KeycodeOf(XK_y), usZ = layout.KeycodeOf(XK_z);
  ASSERT_EQ(output.KeycodeOf('Z'), usZ);

  ASSERT_TRUE(output.Send('Z', KeyAction::Press)) << output.LastError();
  ASSERT_TRUE(recorder.WaitForKeys(1));
  layout.Set(usY, XK_z, XK_Z);
  layout.Set(usZ, XK_y, XK_Y);
  ASSERT_EQ(output.KeycodeOf('Z'), usY);  // the output has seen the change
  ASSERT_TRUE(output.Send('Z', KeyAction::Release)) << output.LastError();
  ASSERT_TRUE(recorder.WaitForKeys(2));
  EXPECT_FALSE(recorder.Keys().back().press);
  EXPECT_EQ(recorder.Keys().back().keycode, usZ);
  EXPECT_EQ(test::KeysDown(server.Name().c_str()), std::vector<unsigned>{});
}

// Whether `code` repeats, on each keyboard of the server (the core keyboard and every keyboard
// attached to it), by name.
std::map<std::string, bool> RepeatOnEachKeyboard(Display* display, unsigned code) {
  std::map<std::string, bool> repeats;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use != XIMasterKeyboard && devices[i].use != XISlaveKeyboard) continue;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    keyboard->device_spec = static_cast<unsigned short>(devices[i].deviceid);
    if (XkbGetControls(display, XkbPerKeyRepeatMask, keyboard) == Success) {
      repeats[devices[i].name] = ((keyboard->ctrls->per_key_repeat[code / 8] >> (code % 8)) & 1u) != 0;
    }
    XkbFreeKeyboard(keyboard, 0, True);
  }
  XIFreeDeviceInfo(devices);
  return repeats;
}

// A key's repeat changed by the user (`xset r` / `xset -r`, the core protocol) while the
// output runs stays as the user set it, on every keyboard, through the output's later keys:
// the output changes only the bit of the key it holds.
TEST(XTestRepeatOfOtherKeys, WhatTheUserChangesMeanwhileIsKeptOnEveryKeyboard) {
  PrivateXServer server;
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  Display* user = test::OpenOrThrow(server.Name().c_str());
  int xiOpcode = 0, event = 0, error = 0, major = 2, minor = 0;
  ASSERT_TRUE(XQueryExtension(user, "XInputExtension", &xiOpcode, &event, &error));
  ASSERT_EQ(XIQueryVersion(user, &major, &minor), Success);
  const unsigned codeQ = XKeysymToKeycode(user, XK_q), shift = XKeysymToKeycode(user, XK_Shift_L);
  ASSERT_TRUE(output.Send('A', KeyAction::Press) && output.Send('A', KeyAction::Release));

  struct Case {
    unsigned code;
    bool userSets;
  };
  for (const Case& change : {Case{codeQ, false}, Case{shift, true}, Case{codeQ, true}}) {
    XKeyboardControl control{};
    control.key = static_cast<int>(change.code);
    control.auto_repeat_mode = change.userSets ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(user, KBKey | KBAutoRepeatMode, &control);
    XSync(user, False);
    const std::map<std::string, bool> set = RepeatOnEachKeyboard(user, change.code);
    ASSERT_GE(set.size(), 2u);
    for (const auto& [keyboard, repeats] : set) ASSERT_EQ(repeats, change.userSets) << keyboard;

    // Held and released, alone and in a batch with another key.
    ASSERT_TRUE(output.Send('A', KeyAction::Press) && output.Send('A', KeyAction::Release));
    output.BeginBatch();
    ASSERT_TRUE(output.Send('B', KeyAction::Press) && output.Send('C', KeyAction::Press));
    output.EndBatch();
    EXPECT_EQ(RepeatOnEachKeyboard(user, change.code), set) << "after a press, keycode " << change.code;
    ASSERT_TRUE(output.Send('B', KeyAction::Release) && output.Send('C', KeyAction::Release));
    EXPECT_EQ(RepeatOnEachKeyboard(user, change.code), set) << "after a release, keycode " << change.code;
  }
  XCloseDisplay(user);
}

TEST(XTestMissing, ServerWithoutXtestIsReportedClearly) {
  PrivateXServer server({"-extension", "XTEST"});
  XTestKeyOutput output(server.Name());
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.LastError(),
            "X 服务器“" + server.Name() + "”没有发送按键所需的 XTEST 扩展：请在启用 XTEST 的 X 服务器上运行 vemo");
  EXPECT_FALSE(output.Send('A', KeyAction::Press));
}

// The real factory on a Wayland session (Xwayland is this X server) without a usable
// /dev/uinput, as this machine has none: XTest is chosen and says it reaches only X11 windows.
TEST_F(XTestKeyOutputTest, OnWaylandWithoutUinputTheFallbackSaysItReachesOnlyX11Windows) {
  if (access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "/dev/uinput is usable here";
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  const std::unique_ptr<KeyOutput> output = CreatePlatformKeyOutput();
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(output->Working()) << output->LastError();
  EXPECT_EQ(output->Name(), "XTest");
  EXPECT_NE(output->Limitation().find("X11（XWayland）窗口"), std::string::npos) << output->Limitation();
  EXPECT_TRUE(output->Send('A', KeyAction::Press));
  EXPECT_TRUE(output->Send('A', KeyAction::Release));
}

}  // namespace
}  // namespace vemo
