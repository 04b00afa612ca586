// SPDX-License-Identifier: GPL-3.0-or-later
// The SendInput key output: the record it hands to Windows, what it reports when Windows
// refuses, and the keys a real window of ours receives through the translator.

#include "platform/keys/send_input_key_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/key_output_factory.h"
#include "core/key_translator.h"
#include "test_window.h"

namespace vemo {
namespace {

using test::KeyMessage;
using test::RecordingWindow;

// A value for a failure message: ASCII as it is, anything else as '?'.
std::string Printable(std::u16string_view value) {
  std::string text;
  for (const char16_t c : value) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

// --- A stand-in for ::SendInput that records what it was given ---

struct SendInputCall {
  UINT count = 0;
  int size = 0;
  INPUT input{};
};
std::vector<SendInputCall> g_calls;
DWORD g_refuseWith = ERROR_SUCCESS;  // ERROR_SUCCESS: accept; else refuse with this error
bool g_refuse = false;

UINT WINAPI RecordingSendInput(UINT count, LPINPUT inputs, int size) {
  SendInputCall call;
  call.count = count;
  call.size = size;
  std::memcpy(&call.input, inputs, sizeof(INPUT));
  g_calls.push_back(call);
  if (!g_refuse) return count;
  SetLastError(g_refuseWith);
  return 0;
}

class SendInputRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_refuse = false;
    g_refuseWith = ERROR_SUCCESS;
  }
};

TEST_F(SendInputRecordTest, OneKeyboardRecordWithKeyScanCodeAndFlagsSet) {
  struct Case {
    VirtualKey key;
    KeyAction action;
    WORD scanCode;  // in the US layout, which Wine uses on a default X server
    DWORD flags;
  };
  const Case cases[] = {
      {0x41, KeyAction::Press, 0x1E, 0},   {0x41, KeyAction::Release, 0x1E, KEYEVENTF_KEYUP},
      {0x30, KeyAction::Press, 0x0B, 0},   {0x39, KeyAction::Release, 0x0A, KEYEVENTF_KEYUP},
      {0x5A, KeyAction::Press, 0x2C, 0},   {0x5A, KeyAction::Release, 0x2C, KEYEVENTF_KEYUP},
  };
  SendInputKeyOutput output(&RecordingSendInput);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key << " flags " << c.flags);
    g_calls.clear();
    ASSERT_TRUE(output.Send(c.key, c.action));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].count, 1u);
    EXPECT_EQ(g_calls[0].size, static_cast<int>(sizeof(INPUT)));

    // Byte for byte: the four fields set, everything else (padding included) zero.
    INPUT expected;
    std::memset(&expected, 0, sizeof expected);
    expected.type = INPUT_KEYBOARD;
    expected.ki.wVk = c.key;
    expected.ki.wScan = c.scanCode;
    expected.ki.dwFlags = c.flags;
    EXPECT_EQ(std::memcmp(&g_calls[0].input, &expected, sizeof(INPUT)), 0);
    EXPECT_EQ(g_calls[0].input.type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(g_calls[0].input.ki.wVk, c.key);
    EXPECT_EQ(g_calls[0].input.ki.wScan, c.scanCode);
    EXPECT_EQ(g_calls[0].input.ki.dwFlags, c.flags);
    EXPECT_TRUE(output.LastError().empty());
  }
}

// The named keys and modifiers: the scan code of each, and the extended-key flag where Windows
// needs it to tell the key from the numpad key of the same scan code (or, for the Windows key,
// from nothing).
TEST_F(SendInputRecordTest, NamedKeysCarryTheirScanCodeAndTheExtendedFlagWhereNeeded) {
  struct Case {
    VirtualKey key;
    WORD scanCode;
    bool extended;
  };
  constexpr bool E = true;
  const Case cases[] = {
      {VK_SPACE, 0x39, !E},  {VK_RETURN, 0x1C, !E}, {VK_TAB, 0x0F, !E},    {VK_ESCAPE, 0x01, !E},
      {VK_BACK, 0x0E, !E},   {VK_PRIOR, 0x49, E},   {VK_NEXT, 0x51, E},    {VK_END, 0x4F, E},
      {VK_HOME, 0x47, E},    {VK_LEFT, 0x4B, E},    {VK_UP, 0x48, E},      {VK_RIGHT, 0x4D, E},
      {VK_DOWN, 0x50, E},    {VK_INSERT, 0x52, E},  {VK_DELETE, 0x53, E},  {VK_NUMPAD0, 0x52, !E},
      {VK_NUMPAD1, 0x4F, !E}, {VK_NUMPAD2, 0x50, !E}, {VK_NUMPAD3, 0x51, !E}, {VK_NUMPAD4, 0x4B, !E},
      {VK_NUMPAD5, 0x4C, !E}, {VK_NUMPAD6, 0x4D, !E}, {VK_NUMPAD7, 0x47, !E}, {VK_NUMPAD8, 0x48, !E},
      {VK_NUMPAD9, 0x49, !E}, {VK_F1, 0x3B, !E},     {VK_F10, 0x44, !E},    {VK_F11, 0x57, !E},
      {VK_F12, 0x58, !E},    {VK_OEM_1, 0x27, !E},  {VK_OEM_PLUS, 0x0D, !E}, {VK_OEM_COMMA, 0x33, !E},
      {VK_OEM_MINUS, 0x0C, !E}, {VK_OEM_PERIOD, 0x34, !E}, {VK_OEM_2, 0x35, !E}, {VK_OEM_3, 0x29, !E},
      {VK_OEM_4, 0x1A, !E},  {VK_OEM_5, 0x2B, !E},  {VK_OEM_6, 0x1B, !E},  {VK_OEM_7, 0x28, !E},
      {VK_LSHIFT, 0x2A, !E}, {VK_LCONTROL, 0x1D, !E}, {VK_LMENU, 0x38, !E}, {VK_LWIN, 0x5B, E},
  };
  SendInputKeyOutput output(&RecordingSendInput);
  for (const Case& c : cases) {
    for (KeyAction action : {KeyAction::Press, KeyAction::Release}) {
      SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key
                                      << (action == KeyAction::Press ? " press" : " release"));
      g_calls.clear();
      ASSERT_TRUE(output.Send(c.key, action));
      ASSERT_EQ(g_calls.size(), 1u);
      const KEYBDINPUT& sent = g_calls[0].input.ki;
      EXPECT_EQ(g_calls[0].input.type, static_cast<DWORD>(INPUT_KEYBOARD));
      EXPECT_EQ(sent.wVk, c.key);
      EXPECT_EQ(sent.wScan, c.scanCode);
      EXPECT_EQ(sent.dwFlags, (action == KeyAction::Release ? DWORD{KEYEVENTF_KEYUP} : 0) |
                                  (c.extended ? DWORD{KEYEVENTF_EXTENDEDKEY} : 0));
      EXPECT_EQ(sent.time, 0u);
      EXPECT_EQ(sent.dwExtraInfo, 0u);
    }
  }
}

// The table holds every key the core may send, 88 keys in all, each with a scan code.
TEST(ScanCodeTable, HoldsEveryKeyVemoSendsEachWithAScanCode) {
  std::size_t rows = 0;
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const auto key = static_cast<VirtualKey>(value);
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << value);
    const ScanCodeKey* row = ScanCodeKeyOf(key);
    if (IsSendableKey(key)) {
      ASSERT_NE(row, nullptr);
    }
    if (row == nullptr) continue;
    ++rows;
    EXPECT_NE(row->scanCode, 0);
    EXPECT_NE(KeyboardInputOf(key, KeyAction::Press).ki.wScan, 0);
  }
  EXPECT_EQ(rows, std::size(kScanCodeKeys));
  EXPECT_EQ(rows, 88u);
}

TEST_F(SendInputRecordTest, RefusalIsReportedWithWindowsReasonAndClearedBySuccess) {
  SendInputKeyOutput output(&RecordingSendInput);
  g_refuse = true;
  g_refuseWith = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(output.Send(0x41, KeyAction::Release));
  const std::string error = output.LastError();
  EXPECT_NE(error.find("SendInput"), std::string::npos);
  EXPECT_NE(error.find("Windows error 5"), std::string::npos);
  EXPECT_NE(error.find(WindowsErrorText(ERROR_ACCESS_DENIED)), std::string::npos);
  EXPECT_NE(error.find("更高权限"), std::string::npos);

  g_refuse = false;
  EXPECT_TRUE(output.Send(0x41, KeyAction::Release));
  EXPECT_TRUE(output.LastError().empty());
}

TEST_F(SendInputRecordTest, RefusalWithoutErrorCodeStillReported) {
  SendInputKeyOutput output(&RecordingSendInput);
  g_refuse = true;
  g_refuseWith = ERROR_SUCCESS;
  SetLastError(ERROR_FILE_NOT_FOUND);  // stale, from an earlier call: must not be blamed
  EXPECT_FALSE(output.Send(0x42, KeyAction::Press));
  EXPECT_NE(output.LastError().find("Windows gave no reason"), std::string::npos);
}

TEST_F(SendInputRecordTest, TranslatorSeesRefusal) {
  SendInputKeyOutput output(&RecordingSendInput);
  KeyTranslator translator(output);
  translator.ApplyKeyMap(u"43=a");
  g_refuse = true;
  g_refuseWith = ERROR_ACCESS_DENIED;
  const TranslateResult result = translator.Translate(0x90, 0x43, 0x40);
  EXPECT_EQ(result.outcome, TranslateResult::Outcome::SendFailed);
  EXPECT_FALSE(output.LastError().empty());
}

TEST(WindowsErrorText, HasNoTrailingLineBreak) {
  const std::string text = WindowsErrorText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
}

TEST(CreatePlatformKeyOutput, IsSendInput) {
  const std::unique_ptr<KeyOutput> output = CreatePlatformKeyOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->Working());
  EXPECT_EQ(output->Name(), "SendInput");
  EXPECT_TRUE(output->LastError().empty());
}

// --- Real keystrokes into a Wine (or Windows) window that has the focus ---

class SendInputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Handle(), nullptr) << window_.CreateError();
    ASSERT_TRUE(window_.TakeFocus())
        << "the test window did not get the keyboard focus; under Wine, DISPLAY must name a "
           "running X server";
    window_.ClearKeys();
  }

  // Waits for `count` key messages; the wait is bounded and only runs out when keys are lost.
  bool WaitForKeys(std::size_t count) {
    return test::PumpUntil([&] { return window_.Keys().size() >= count; });
  }

  RecordingWindow window_{100, 100, 320, 240};
  SendInputKeyOutput output_;
  KeyTranslator translator_{output_};
};

TEST_F(SendInputWindowTest, PressAndReleaseArriveAsKeyDownAndKeyUp) {
  struct Case {
    std::u16string value;
    WPARAM key;
  };
  const Case cases[] = {
      {u"a", 'A'}, {u"A", 'A'}, {u"k", 'K'}, {u"z", 'Z'},
      {u"0", '0'}, {u"5", '5'}, {u"9", '9'}, {u"Mx", 'M'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value \"" << Printable(c.value) << "\"");
    window_.ClearKeys();
    ASSERT_TRUE(translator_.SendKey(c.value, false)) << "press not sent";
    ASSERT_TRUE(translator_.SendKey(c.value, true)) << "release not sent";
    ASSERT_TRUE(WaitForKeys(2)) << "the window received " << window_.Keys().size()
                                << " of 2 key messages";
    const std::vector<KeyMessage> expected = {{WM_KEYDOWN, c.key}, {WM_KEYUP, c.key}};
    EXPECT_EQ(window_.Keys(), expected);
    EXPECT_TRUE(output_.LastError().empty());
  }
}

// A modifier is a key of its own: Shift goes down before the key and up after it, and the
// window's program types the shifted character.
TEST_F(SendInputWindowTest, AKeyPressedWithShiftHeldArrivesAfterShiftAndTypesTheShiftedCharacter) {
  struct Case {
    VirtualKey key;
    std::u16string typed;
  };
  const Case cases[] = {{'1', u"!"}, {'A', u"A"}, {VK_OEM_1, u":"}, {VK_OEM_7, u"\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key);
    window_.ClearKeys();
    ASSERT_TRUE(output_.Send(VK_LSHIFT, KeyAction::Press));
    ASSERT_TRUE(output_.Send(c.key, KeyAction::Press));
    ASSERT_TRUE(output_.Send(c.key, KeyAction::Release));
    ASSERT_TRUE(output_.Send(VK_LSHIFT, KeyAction::Release));
    ASSERT_TRUE(WaitForKeys(4));
    const std::vector<KeyMessage> expected = {{WM_KEYDOWN, VK_SHIFT},
                                              {WM_KEYDOWN, c.key},
                                              {WM_KEYUP, c.key},
                                              {WM_KEYUP, VK_SHIFT}};
    EXPECT_EQ(window_.Keys(), expected);
    EXPECT_EQ(window_.Typed(), c.typed) << Printable(window_.Typed());
  }
  // Shift is up again: the next key types unshifted.
  window_.ClearKeys();
  ASSERT_TRUE(output_.Send('1', KeyAction::Press));
  ASSERT_TRUE(output_.Send('1', KeyAction::Release));
  ASSERT_TRUE(WaitForKeys(2));
  EXPECT_EQ(window_.Typed(), u"1");
}

// The numpad digits arrive as the numpad's digit keys, with NumLock off as well (the test's
// server starts with it off): the key is given as a virtual key, which Windows keeps, rather
// than derived from the scan code as for a physical key (that would give Insert, End, ...).
TEST_F(SendInputWindowTest, NumpadDigitsArriveAsTheNumpadDigitKeys) {
  std::vector<KeyMessage> expected;
  for (VirtualKey key = VK_NUMPAD0; key <= VK_NUMPAD9; ++key) {
    ASSERT_TRUE(output_.Send(key, KeyAction::Press));
    ASSERT_TRUE(output_.Send(key, KeyAction::Release));
    expected.push_back({WM_KEYDOWN, key});
    expected.push_back({WM_KEYUP, key});
  }
  ASSERT_TRUE(WaitForKeys(20));
  EXPECT_EQ(window_.Keys(), expected);
}

TEST_F(SendInputWindowTest, ValueNamingNoKeySendsNothing) {
  const std::u16string noKey[] = {u"", u"!", u" a", u"\tA", u"\u00e4", u"-"};
  for (const std::u16string& value : noKey) {
    EXPECT_FALSE(translator_.SendKey(value, false));
    EXPECT_FALSE(translator_.SendKey(value, true));
  }
  // Keystrokes arrive in order: once this marker's release is in, anything sent before it
  // would be in too.
  ASSERT_TRUE(translator_.SendKey(u"q", false));
  ASSERT_TRUE(translator_.SendKey(u"q", true));
  ASSERT_TRUE(WaitForKeys(2));
  const std::vector<KeyMessage> expected = {{WM_KEYDOWN, 'Q'}, {WM_KEYUP, 'Q'}};
  EXPECT_EQ(window_.Keys(), expected);
}

TEST_F(SendInputWindowTest, MidiNoteThroughDefaultMapTypesItsKey) {
  translator_.ApplyKeyMap(DefaultKeyMapText());
  // Note-on of note 0x4A presses K ("4a=k"); note-off on channel 1 releases it.
  EXPECT_EQ(translator_.Translate(0x90, 0x4A, 0x40).outcome, TranslateResult::Outcome::Pressed);
  EXPECT_EQ(translator_.Translate(0x80, 0x4A, 0x00).outcome, TranslateResult::Outcome::Released);
  ASSERT_TRUE(WaitForKeys(2));
  const std::vector<KeyMessage> expected = {{WM_KEYDOWN, 'K'}, {WM_KEYUP, 'K'}};
  EXPECT_EQ(window_.Keys(), expected);
}

}  // namespace
}  // namespace vemo
