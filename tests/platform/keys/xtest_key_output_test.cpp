// SPDX-License-Identifier: GPL-3.0-or-later
// The XTest key output against a real X server (Xvfb from scripts/with-test-servers): what a
// focused X client receives, one key-down per held key, layout changes, and the X server going
// away under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include "support/x11/private_x_server.h"
#include "support/x11/x11_key_recorder.h"
#include "core/key_translator.h"
#include "platform/keys/evdev_key_codes.h"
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

// Every named key and modifier, pressed and released, reaches the focused window as its key.
TEST_F(XTestKeyOutputTest, EveryNamedKeyArrivesAsItsKey) {
  struct Row {
    VirtualKey key;
    const char* keysym;  // the recorder's name: the key's keysym at level 1
  };
  const Row rows[] = {
      {0x20, "space"},     {0x0D, "Return"},       {0x09, "Tab"},        {0x1B, "Escape"},
      {0x08, "BackSpace"}, {0x21, "Prior"},        {0x22, "Next"},       {0x23, "End"},
      {0x24, "Home"},      {0x25, "Left"},         {0x26, "Up"},         {0x27, "Right"},
      {0x28, "Down"},      {0x2D, "Insert"},       {0x2E, "Delete"},     {0x70, "F1"},
      {0x71, "F2"},        {0x72, "F3"},           {0x73, "F4"},         {0x74, "F5"},
      {0x75, "F6"},        {0x76, "F7"},           {0x77, "F8"},         {0x78, "F9"},
      {0x79, "F10"},       {0x7A, "F11"},          {0x7B, "F12"},        {0xBA, "semicolon"},
      {0xBB, "equal"},     {0xBC, "comma"},        {0xBD, "minus"},      {0xBE, "period"},
      {0xBF, "slash"},     {0xC0, "grave"},        {0xDB, "bracketleft"}, {0xDC, "backslash"},
      {0xDD, "bracketright"}, {0xDE, "apostrophe"}, {0xA0, "Shift_L"},   {0xA2, "Control_L"},
      {0xA4, "Alt_L"},     {0x5B, "Super_L"},
      // The numpad's keys; their level-1 keysyms are what they do without NumLock.
      {0x60, "KP_Insert"}, {0x61, "KP_End"},       {0x62, "KP_Down"},    {0x63, "KP_Next"},
      {0x64, "KP_Left"},   {0x65, "KP_Begin"},     {0x66, "KP_Right"},   {0x67, "KP_Home"},
      {0x68, "KP_Up"},     {0x69, "KP_Prior"},
  };
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  std::string expected;
  std::size_t count = 0;
  for (const Row& row : rows) {
    ASSERT_TRUE(output.Send(row.key, KeyAction::Press)) << row.keysym << ": " << output.LastError();
    ASSERT_TRUE(output.Send(row.key, KeyAction::Release)) << row.keysym;
    count += 2;
    ASSERT_TRUE(recorder.WaitForKeys(count)) << "no event for " << row.keysym;
    expected += std::string(expected.empty() ? "" : " ") + "+" + row.keysym + " -" + row.keysym;
  }
  recorder.Listen(100ms);
  EXPECT_EQ(recorder.Text(), expected);
  EXPECT_TRUE(recorder.HasFocus());
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

// Modifiers are keys of their own: held around a key, they change what it types, as they
// would for a user's own Shift (on the US layout of the test server).
TEST_F(XTestKeyOutputTest, AKeyPressedWithAModifierHeldTypesTheModifiedCharacter) {
  struct Row {
    VirtualKey modifier;  // 0: none
    VirtualKey key;
    const char* text;   // the recorder's keys
    const char* typed;  // what the client types
    unsigned state;     // the key press's modifiers
  };
  const Row rows[] = {
      {0xA0, '1', "+Shift_L +1 -1 -Shift_L", "!", ShiftMask},
      {0xA0, 'A', "+Shift_L +a -a -Shift_L", "A", ShiftMask},
      {0, 'A', "+a -a", "a", 0},
      {0xA0, 0xBA, "+Shift_L +semicolon -semicolon -Shift_L", ":", ShiftMask},
      {0xA0, 0xDE, "+Shift_L +apostrophe -apostrophe -Shift_L", "\"", ShiftMask},
      {0xA0, 0xBF, "+Shift_L +slash -slash -Shift_L", "?", ShiftMask},
      {0xA2, 'C', "+Control_L +c -c -Control_L", "\x03", ControlMask},
      {0xA4, 'X', "+Alt_L +x -x -Alt_L", "x", Mod1Mask},
  };
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    recorder.Clear();
    if (row.modifier != 0) {
      ASSERT_TRUE(output.Send(row.modifier, KeyAction::Press));
    }
    ASSERT_TRUE(output.Send(row.key, KeyAction::Press));
    ASSERT_TRUE(output.Send(row.key, KeyAction::Release));
    if (row.modifier != 0) {
      ASSERT_TRUE(output.Send(row.modifier, KeyAction::Release));
    }
    ASSERT_TRUE(recorder.WaitForKeys(row.modifier != 0 ? 4 : 2));
    recorder.Listen(20ms);
    EXPECT_EQ(recorder.Text(), row.text);
    EXPECT_EQ(recorder.Typed(), row.typed);
    const test::RecordedKey& press = recorder.Keys()[row.modifier != 0 ? 1 : 0];
    EXPECT_EQ(press.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask), row.state);
  }
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

// The NumLock state as the X server has it, on a connection of its own; and setting it.
bool NumLockOn(const char* display = nullptr) {
  Display* opened = test::OpenOrThrow(display);
  XkbStateRec state{};
  XkbGetState(opened, XkbUseCoreKbd, &state);
  const bool on = (state.locked_mods & XkbKeysymToModifiers(opened, XK_Num_Lock)) != 0;
  XCloseDisplay(opened);
  return on;
}
void SetNumLock(bool on, const char* display = nullptr) {
  Display* opened = test::OpenOrThrow(display);
  const unsigned mask = XkbKeysymToModifiers(opened, XK_Num_Lock);
  XkbLockModifiers(opened, XkbUseCoreKbd, mask, on ? mask : 0);
  XSync(opened, False);
  XCloseDisplay(opened);
}

// A numpad digit types its digit whether NumLock is on or off, as on Windows, and leaves NumLock
// as it was: the key after it is not typed with NumLock.
TEST_F(XTestKeyOutputTest, NumpadDigitsTypeDigitsWhateverNumLockSays) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  const bool before = NumLockOn();
  for (bool numLock : {false, true}) {
    SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
    SetNumLock(numLock);
    ASSERT_EQ(NumLockOn(), numLock);
    recorder.Clear();
    output.BeginBatch();  // in a batch as from the translator, and not
    for (VirtualKey key = 0x60; key <= 0x64; ++key) {
      ASSERT_TRUE(output.Send(key, KeyAction::Press)) << output.LastError();
      ASSERT_TRUE(output.Send(key, KeyAction::Release));
    }
    output.EndBatch();
    for (VirtualKey key = 0x65; key <= 0x69; ++key) {
      ASSERT_TRUE(output.Send(key, KeyAction::Press)) << output.LastError();
      ASSERT_TRUE(output.Send(key, KeyAction::Release));
    }
    ASSERT_TRUE(output.Send(0x68, KeyAction::Press));  // held across the next key
    ASSERT_TRUE(output.Send('A', KeyAction::Press));
    ASSERT_TRUE(output.Send('A', KeyAction::Release));
    ASSERT_TRUE(output.Send(0x68, KeyAction::Release));
    ASSERT_TRUE(recorder.WaitForKeys(24));
    recorder.Listen(20ms);
    EXPECT_EQ(recorder.Typed(), "01234567898a");
    EXPECT_EQ(NumLockOn(), numLock);
    const unsigned numLockMask = Mod2Mask;  // where Xvfb's layout puts NumLock
    EXPECT_EQ((recorder.Keys()[21].state & numLockMask) != 0, numLock) << "the A after the 8";
  }
  SetNumLock(before);
  EXPECT_EQ(test::KeysDown(), std::vector<unsigned>{});
}

TEST_F(XTestKeyOutputTest, ValuesThatNameNoKeySendNothing) {
  X11KeyRecorder recorder;
  XTestKeyOutput output;
  ASSERT_TRUE(output.Working()) << output.LastError();
  // Next to keys it sends: the generic Shift, the right Windows key, numpad *, F13, ...
  const VirtualKey unsendable[] = {0x00, 0x10, 0x2F, 0x3A, 0x40, 0x5C, 0x6A, 0x7C, 0xA1, 0xC1, 0xFFFF};
  for (VirtualKey key : unsendable) {
    EXPECT_FALSE(output.Send(key, KeyAction::Press)) << key;
    EXPECT_NE(output.LastError().find("不是 vemo 能发送的键"), std::string::npos);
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

// Layouts set with setxkbmap (an XKB keymap, as desktops switch layouts) are followed one
// after another by the same output, not only the first change after it connected.
TEST(XTestLayoutChangeBySetxkbmap, OneOutputFollowsEveryNewLayout) {
  PrivateXServer server;
  auto setLayout = [&](const std::string& layout) {
    const std::string command = "setxkbmap -display " + server.Name() + " -model pc105 -layout " + layout;
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(setLayout("us"));
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();

  struct Layout {
    const char* name;
    unsigned a, z, q;  // the evdev key that types each letter
  };
  const Layout layouts[] = {
      {"us", KEY_A, KEY_Z, KEY_Q}, {"fr", KEY_Q, KEY_W, KEY_A},
      {"de", KEY_A, KEY_Y, KEY_Q}, {"fr", KEY_Q, KEY_W, KEY_A}, {"us", KEY_A, KEY_Z, KEY_Q}};
  for (const Layout& layout : layouts) {
    ASSERT_TRUE(setLayout(layout.name)) << layout.name;
    // The change reaches the output as events: wait for 'Z' to move, a bounded while.
    const unsigned z = layout.z + kEvdevToXKeycodeOffset;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (output.KeycodeOf('Z') != z && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(output.KeycodeOf('Z'), z) << layout.name;
    EXPECT_EQ(output.KeycodeOf('A'), layout.a + kEvdevToXKeycodeOffset) << layout.name;
    EXPECT_EQ(output.KeycodeOf('Q'), layout.q + kEvdevToXKeycodeOffset) << layout.name;
  }
}

bool SetLayout(const PrivateXServer& server, const std::string& layouts) {
  const std::string command = "setxkbmap -display " + server.Name() + " -model pc105 -layout " + layouts;
  return std::system(command.c_str()) == 0;
}

// Waits a bounded while for the output to see a layout change (it comes as events).
bool KeycodeBecomes(XTestKeyOutput& output, VirtualKey key, unsigned keycode) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (output.KeycodeOf(key) != keycode && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return output.KeycodeOf(key) == keycode;
}

// With several layouts in one keymap, keys go by the one in use (the active group, which the
// user switches), not by the first: "y" and "z" type y and z on de,us with us chosen.
TEST(XTestLayoutGroups, KeysGoByTheLayoutInUseAndFollowItsChanges) {
  PrivateXServer server;
  ASSERT_TRUE(SetLayout(server, "us"));
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  Display* user = test::OpenOrThrow(server.Name().c_str());
  struct Case {
    const char* layouts;
    unsigned group;     // the one in use
    unsigned y, z, a;   // the evdev key that types each letter in it
  };
  const Case cases[] = {
      {"de,us", 1, KEY_Y, KEY_Z, KEY_A}, {"de,us", 0, KEY_Z, KEY_Y, KEY_A},
      {"fr,us", 1, KEY_Y, KEY_Z, KEY_A}, {"fr,us", 0, KEY_Y, KEY_W, KEY_Q},
      {"us,de", 1, KEY_Z, KEY_Y, KEY_A}, {"us,de", 0, KEY_Y, KEY_Z, KEY_A},
  };
  for (const Case& layout : cases) {
    SCOPED_TRACE(std::string(layout.layouts) + " group " + std::to_string(layout.group));
    ASSERT_TRUE(SetLayout(server, layout.layouts));
    XkbLockGroup(user, XkbUseCoreKbd, layout.group);
    XSync(user, False);
    EXPECT_TRUE(KeycodeBecomes(output, 'Z', layout.z + kEvdevToXKeycodeOffset)) << output.KeycodeOf('Z');
    EXPECT_EQ(output.KeycodeOf('Y'), layout.y + kEvdevToXKeycodeOffset);
    EXPECT_EQ(output.KeycodeOf('A'), layout.a + kEvdevToXKeycodeOffset);
    X11KeyRecorder recorder(server.Name().c_str());  // reads this keymap
    for (VirtualKey key : {VirtualKey{'Y'}, VirtualKey{'Z'}, VirtualKey{'A'}}) {
      ASSERT_TRUE(output.Send(key, KeyAction::Press) && output.Send(key, KeyAction::Release)) << output.LastError();
    }
    ASSERT_TRUE(recorder.WaitForKeys(6));
    EXPECT_EQ(recorder.Typed(), "yza");
  }
  XCloseDisplay(user);
  EXPECT_EQ(test::KeysDown(server.Name().c_str()), std::vector<unsigned>{});
}

// Values that a layout puts on one key hold that key together: the second lets it up and
// presses it again, so that it types, and the key goes up only when neither holds it, in
// whichever order they let go.
TEST(XTestSharedKeys, TwoValuesOnOneKeyHoldItTogether) {
  PrivateXServer server;
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  struct Case {
    const char* layout;
    VirtualKey first, second;
    unsigned evdev;  // the key both are on
  };
  const Case cases[] = {
      {"fr", 0xBA /* ; */, 0xBE /* . */, KEY_COMMA}, {"fr", '6', 0xBD /* - */, KEY_6},
      {"de", 0xBA /* ; */, 0xBC /* , */, KEY_COMMA}, {"de", '7', 0xBF /* / */, KEY_7},
      {"de", '0', 0xBB /* = */, KEY_0},              {"de", '8', 0xDB /* [ */, KEY_8},
  };
  for (const Case& shared : cases) {
    for (const bool firstLetsGoFirst : {true, false}) {
      std::ostringstream trace;
      trace << shared.layout << " 0x" << std::hex << shared.first << " 0x" << shared.second
            << (firstLetsGoFirst ? ", first up first" : ", second up first");
      SCOPED_TRACE(trace.str());
      ASSERT_TRUE(SetLayout(server, shared.layout));
      const unsigned code = shared.evdev + kEvdevToXKeycodeOffset;
      ASSERT_TRUE(KeycodeBecomes(output, shared.first, code)) << output.KeycodeOf(shared.first);
      ASSERT_EQ(output.KeycodeOf(shared.second), code);
      X11KeyRecorder recorder(server.Name().c_str());
      ASSERT_TRUE(output.Send(shared.first, KeyAction::Press)) << output.LastError();
      ASSERT_TRUE(output.Send(shared.second, KeyAction::Press)) << output.LastError();
      ASSERT_TRUE(output.Send(firstLetsGoFirst ? shared.first : shared.second, KeyAction::Release));
      ASSERT_TRUE(recorder.WaitForKeys(3));
      recorder.Listen(50ms);
      EXPECT_EQ(test::KeysDown(server.Name().c_str()), std::vector<unsigned>{code});
      ASSERT_TRUE(output.Send(firstLetsGoFirst ? shared.second : shared.first, KeyAction::Release));
      ASSERT_TRUE(recorder.WaitForKeys(4));
      recorder.Listen(50ms);
      std::string events;
      for (const test::RecordedKey& key : recorder.Keys()) {
        events += (key.press ? "+" : "-") + std::to_string(key.keycode) + " ";
      }
      const std::string c = std::to_string(code);
      EXPECT_EQ(events, "+" + c + " -" + c + " +" + c + " -" + c + " ");
      EXPECT_EQ(test::KeysDown(server.Name().c_str()), std::vector<unsigned>{});
    }
  }
}

// The Sky map on a French layout: E5 is ";" and B5 "." (Shift for "."), on one key. Hold E5,
// play B5, let E5 go: both type, and the key stays down while B5 sounds.
TEST(XTestSharedKeys, ANoteOnTheKeyOfAHeldNoteTypesUnderItsOwnModifiersAndHoldsIt) {
  PrivateXServer server;
  ASSERT_TRUE(SetLayout(server, "fr"));
  XTestKeyOutput output(server.Name());
  ASSERT_TRUE(output.Working()) << output.LastError();
  const unsigned code = KEY_COMMA + kEvdevToXKeycodeOffset;
  ASSERT_TRUE(KeycodeBecomes(output, 0xBE, code));
  X11KeyRecorder recorder(server.Name().c_str());
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"n4C={;}\r\nn53=+{.}");
  translator.Translate(0x90, 0x4C, 100);  // E5
  translator.Translate(0x90, 0x53, 100);  // B5
  translator.Translate(0x80, 0x4C, 0);
  ASSERT_TRUE(recorder.WaitForKeys(4));
  recorder.Listen(50ms);
  const std::vector<unsigned> down = test::KeysDown(server.Name().c_str());
  EXPECT_NE(std::find(down.begin(), down.end(), code), down.end());
  translator.Translate(0x80, 0x53, 0);
  ASSERT_TRUE(recorder.WaitForKeys(6));
  recorder.Listen(50ms);
  EXPECT_EQ(recorder.Typed(), ";.");
  EXPECT_EQ(recorder.Text(), "+semicolon +Shift_L -semicolon +semicolon -semicolon -Shift_L");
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
      const unsigned bits = keyboard->ctrls->per_key_repeat[code / 8];
      repeats[devices[i].name] = ((bits >> (code % 8)) & 1u) != 0;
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
  // The output's requests go on its own connection: the test changes a key's repeat only once
  // the server has handled the output's last write of the repeat bits (its keys' repeat is back
  // on), as a user's change comes long after a key.
  auto outputsRepeatWritten = [&](std::initializer_list<KeySym> keys) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      bool back = true;
      for (KeySym key : keys) {
        for (const auto& [keyboard, repeats] : RepeatOnEachKeyboard(user, XKeysymToKeycode(user, key))) {
          back = back && repeats;
        }
      }
      if (back || std::chrono::steady_clock::now() > deadline) return back;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  ASSERT_TRUE(output.Send('A', KeyAction::Press) && output.Send('A', KeyAction::Release));
  ASSERT_TRUE(outputsRepeatWritten({XK_a}));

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
    ASSERT_TRUE(outputsRepeatWritten({XK_b, XK_c}));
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

// The real factory on a Wayland session (Xwayland is this X server) without uinput (looked for
// where there is none): XTest is chosen and says it reaches only X11 windows, and why.
TEST_F(XTestKeyOutputTest, OnWaylandWithoutUinputTheFallbackSaysItReachesOnlyX11Windows) {
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  const std::unique_ptr<KeyOutput> output = CreatePlatformKeyOutput(nullptr, "/nonexistent/uinput");
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(output->Working()) << output->LastError();
  EXPECT_EQ(output->Name(), "XTest");
  EXPECT_NE(output->Limitation().find("X11（XWayland）窗口"), std::string::npos) << output->Limitation();
  EXPECT_NE(output->Limitation().find("uinput：/nonexistent/uinput 不存在"), std::string::npos) << output->Limitation();
  EXPECT_TRUE(output->Send('A', KeyAction::Press));
  EXPECT_TRUE(output->Send('A', KeyAction::Release));
}

}  // namespace
}  // namespace vemo
