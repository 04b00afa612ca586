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
