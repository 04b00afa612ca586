// SPDX-License-Identifier: GPL-3.0-or-later
// What games see of vemo's keys: a note held on a MIDI keyboard must hold the right key down
// for a window reading raw input and for a DirectInput keyboard, and let it up with the note.
// Both identify keys by scan code, so a keystroke without one reaches neither.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/key_translator.h"
#include "direct_input_keyboard.h"
#include "platform/keys/send_input_key_output.h"
#include "test_window.h"

namespace vemo {
namespace {

using test::RawKey;

struct GameKey {
  char16_t value;  // the key map's value
  USHORT key;      // its virtual-key code
  BYTE scanCode;   // DirectInput's key code, which is the US layout's scan code
};

// Every key vemo can send, with the key codes from <dinput.h>.
const GameKey kGameKeys[] = {
    {u'a', 'A', DIK_A}, {u'b', 'B', DIK_B}, {u'c', 'C', DIK_C}, {u'd', 'D', DIK_D},
    {u'e', 'E', DIK_E}, {u'f', 'F', DIK_F}, {u'g', 'G', DIK_G}, {u'h', 'H', DIK_H},
    {u'i', 'I', DIK_I}, {u'j', 'J', DIK_J}, {u'k', 'K', DIK_K}, {u'l', 'L', DIK_L},
    {u'm', 'M', DIK_M}, {u'n', 'N', DIK_N}, {u'o', 'O', DIK_O}, {u'p', 'P', DIK_P},
    {u'q', 'Q', DIK_Q}, {u'r', 'R', DIK_R}, {u's', 'S', DIK_S}, {u't', 'T', DIK_T},
    {u'u', 'U', DIK_U}, {u'v', 'V', DIK_V}, {u'w', 'W', DIK_W}, {u'x', 'X', DIK_X},
    {u'y', 'Y', DIK_Y}, {u'z', 'Z', DIK_Z}, {u'0', '0', DIK_0}, {u'1', '1', DIK_1},
    {u'2', '2', DIK_2}, {u'3', '3', DIK_3}, {u'4', '4', DIK_4}, {u'5', '5', DIK_5},
    {u'6', '6', DIK_6}, {u'7', '7', DIK_7}, {u'8', '8', DIK_8}, {u'9', '9', DIK_9},
};

class GameInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Handle(), nullptr) << window_.CreateError();
    ASSERT_TRUE(window_.ReadRawKeyboard()) << "RegisterRawInputDevices failed, error "
                                           << GetLastError();
    ASSERT_TRUE(window_.TakeFocus()) << "the test window did not get the keyboard focus";
    keyboard_ = std::make_unique<test::DirectInputKeyboard>(window_.Handle());
    ASSERT_TRUE(keyboard_->Ready()) << keyboard_->Error();
    window_.ClearKeys();
  }

  bool RawInputSaw(const RawKey& expected) {
    return test::PumpUntil([&] {
      for (const RawKey& key : window_.RawKeys()) {
        if (key == expected) return true;
      }
      return false;
    });
  }

  bool DirectInputSees(BYTE scanCode, bool down) {
    return test::PumpUntil([&] { return keyboard_->IsDown(scanCode) == down; });
  }

  test::RecordingWindow window_{100, 100, 320, 240};
  std::unique_ptr<test::DirectInputKeyboard> keyboard_;
  SendInputKeyOutput output_;
  KeyTranslator translator_{output_};
};

TEST_F(GameInputTest, HeldNoteHoldsTheRightKeyForRawInputAndDirectInput) {
  constexpr unsigned char kNote = 0x3C;
  for (const GameKey& game : kGameKeys) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<char>(game.value));
    window_.ClearKeys();
    translator_.ApplyKeyMap(u"3c=" + std::u16string(1, game.value));

    ASSERT_EQ(translator_.Translate(0x90, kNote, 0x40).outcome,
              TranslateResult::Outcome::Pressed);
    EXPECT_TRUE(RawInputSaw({game.scanCode, game.key, true}))
        << "raw input did not report the key down with its scan code";
    EXPECT_TRUE(DirectInputSees(game.scanCode, true))
        << "DirectInput does not see the key down while the note sounds";
    ASSERT_TRUE(test::PumpUntil([&] { return !window_.KeyScanCodes().empty(); }));
    EXPECT_EQ(window_.KeyScanCodes().front(), game.scanCode) << "WM_KEYDOWN's scan code";

    ASSERT_EQ(translator_.Translate(0x80, kNote, 0x00).outcome,
              TranslateResult::Outcome::Released);
    EXPECT_TRUE(RawInputSaw({game.scanCode, game.key, false}))
        << "raw input did not report the key up";
    EXPECT_TRUE(DirectInputSees(game.scanCode, false))
        << "DirectInput still sees the key down after the note ended";
    if (HasFatalFailure() || HasNonfatalFailure()) return;  // one broken key says it all
  }
}

}  // namespace
}  // namespace vemo
