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

// The named keys and modifiers, sent as the key output is asked to (a key map's chord sends
// its modifiers as keys of their own). Raw input reports the extended flag with the scan code;
// DirectInput numbers an extended key as its scan code plus 0x80, so DIK_UP, not DIK_NUMPAD8.
struct NamedGameKey {
  VirtualKey key;
  USHORT rawKey;  // the virtual-key code raw input reports: the generic one for modifiers
  USHORT scanCode;
  bool extended;
  BYTE dik;
};
constexpr bool E = true;
const NamedGameKey kNamedGameKeys[] = {
    {VK_SPACE, VK_SPACE, 0x39, !E, DIK_SPACE},
    {VK_RETURN, VK_RETURN, 0x1C, !E, DIK_RETURN},
    {VK_TAB, VK_TAB, 0x0F, !E, DIK_TAB},
    {VK_ESCAPE, VK_ESCAPE, 0x01, !E, DIK_ESCAPE},
    {VK_BACK, VK_BACK, 0x0E, !E, DIK_BACK},
    {VK_PRIOR, VK_PRIOR, 0x49, E, DIK_PRIOR},
    {VK_NEXT, VK_NEXT, 0x51, E, DIK_NEXT},
    {VK_END, VK_END, 0x4F, E, DIK_END},
    {VK_HOME, VK_HOME, 0x47, E, DIK_HOME},
    {VK_LEFT, VK_LEFT, 0x4B, E, DIK_LEFT},
    {VK_UP, VK_UP, 0x48, E, DIK_UP},
    {VK_RIGHT, VK_RIGHT, 0x4D, E, DIK_RIGHT},
    {VK_DOWN, VK_DOWN, 0x50, E, DIK_DOWN},
    {VK_INSERT, VK_INSERT, 0x52, E, DIK_INSERT},
    {VK_DELETE, VK_DELETE, 0x53, E, DIK_DELETE},
    {VK_NUMPAD0, VK_NUMPAD0, 0x52, !E, DIK_NUMPAD0},
    {VK_NUMPAD1, VK_NUMPAD1, 0x4F, !E, DIK_NUMPAD1},
    {VK_NUMPAD2, VK_NUMPAD2, 0x50, !E, DIK_NUMPAD2},
    {VK_NUMPAD3, VK_NUMPAD3, 0x51, !E, DIK_NUMPAD3},
    {VK_NUMPAD4, VK_NUMPAD4, 0x4B, !E, DIK_NUMPAD4},
    {VK_NUMPAD5, VK_NUMPAD5, 0x4C, !E, DIK_NUMPAD5},
    {VK_NUMPAD6, VK_NUMPAD6, 0x4D, !E, DIK_NUMPAD6},
    {VK_NUMPAD7, VK_NUMPAD7, 0x47, !E, DIK_NUMPAD7},
    {VK_NUMPAD8, VK_NUMPAD8, 0x48, !E, DIK_NUMPAD8},
    {VK_NUMPAD9, VK_NUMPAD9, 0x49, !E, DIK_NUMPAD9},
    {VK_F1, VK_F1, 0x3B, !E, DIK_F1},
    {VK_F2, VK_F2, 0x3C, !E, DIK_F2},
    {VK_F3, VK_F3, 0x3D, !E, DIK_F3},
    {VK_F4, VK_F4, 0x3E, !E, DIK_F4},
    {VK_F5, VK_F5, 0x3F, !E, DIK_F5},
    {VK_F6, VK_F6, 0x40, !E, DIK_F6},
    {VK_F7, VK_F7, 0x41, !E, DIK_F7},
    {VK_F8, VK_F8, 0x42, !E, DIK_F8},
    {VK_F9, VK_F9, 0x43, !E, DIK_F9},
    {VK_F10, VK_F10, 0x44, !E, DIK_F10},
    {VK_F11, VK_F11, 0x57, !E, DIK_F11},
    {VK_F12, VK_F12, 0x58, !E, DIK_F12},
    {VK_OEM_1, VK_OEM_1, 0x27, !E, DIK_SEMICOLON},
    {VK_OEM_PLUS, VK_OEM_PLUS, 0x0D, !E, DIK_EQUALS},
    {VK_OEM_COMMA, VK_OEM_COMMA, 0x33, !E, DIK_COMMA},
    {VK_OEM_MINUS, VK_OEM_MINUS, 0x0C, !E, DIK_MINUS},
    {VK_OEM_PERIOD, VK_OEM_PERIOD, 0x34, !E, DIK_PERIOD},
    {VK_OEM_2, VK_OEM_2, 0x35, !E, DIK_SLASH},
    {VK_OEM_3, VK_OEM_3, 0x29, !E, DIK_GRAVE},
    {VK_OEM_4, VK_OEM_4, 0x1A, !E, DIK_LBRACKET},
    {VK_OEM_5, VK_OEM_5, 0x2B, !E, DIK_BACKSLASH},
    {VK_OEM_6, VK_OEM_6, 0x1B, !E, DIK_RBRACKET},
    {VK_OEM_7, VK_OEM_7, 0x28, !E, DIK_APOSTROPHE},
    {VK_LSHIFT, VK_SHIFT, 0x2A, !E, DIK_LSHIFT},
    {VK_LCONTROL, VK_CONTROL, 0x1D, !E, DIK_LCONTROL},
    {VK_LMENU, VK_MENU, 0x38, !E, DIK_LMENU},
    {VK_LWIN, VK_LWIN, 0x5B, E, DIK_LWIN},
};

TEST_F(GameInputTest, EveryNamedKeyAndModifierIsItsOwnKeyForRawInputAndDirectInput) {
  for (const NamedGameKey& game : kNamedGameKeys) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << game.key);
    window_.ClearKeys();
    ASSERT_TRUE(output_.Send(game.key, KeyAction::Press)) << output_.LastError();
    EXPECT_TRUE(RawInputSaw({game.scanCode, game.rawKey, true, game.extended}))
        << "raw input did not report the key down with its scan code and extended flag";
    EXPECT_TRUE(DirectInputSees(game.dik, true)) << "DirectInput does not see the key down";
    // An arrow is not the numpad key of its scan code, nor that key an arrow.
    const BYTE twin = static_cast<BYTE>(game.dik ^ 0x80);
    if ((game.key >= VK_PRIOR && game.key <= VK_DELETE) ||
        (game.key >= VK_NUMPAD0 && game.key <= VK_NUMPAD9)) {
      EXPECT_FALSE(keyboard_->IsDown(twin));
    }

    ASSERT_TRUE(output_.Send(game.key, KeyAction::Release)) << output_.LastError();
    EXPECT_TRUE(RawInputSaw({game.scanCode, game.rawKey, false, game.extended}))
        << "raw input did not report the key up";
    EXPECT_TRUE(DirectInputSees(game.dik, false)) << "DirectInput still sees the key down";
    if (HasFatalFailure() || HasNonfatalFailure()) {
      for (const RawKey& raw : window_.RawKeys()) {
        ADD_FAILURE() << "raw input saw make code 0x" << std::hex << raw.makeCode << " key 0x"
                      << raw.key << (raw.down ? " down" : " up")
                      << (raw.extended ? " extended" : "");
      }
      return;  // one broken key says it all
    }
  }
}

// A Shift chord as a game sees it: Shift, then the key, both down together; then the key up,
// then Shift; in that order, for raw input as for DirectInput.
TEST_F(GameInputTest, ShiftGoesDownBeforeTheKeyAndUpAfterIt) {
  ASSERT_TRUE(output_.Send(VK_LSHIFT, KeyAction::Press));
  EXPECT_TRUE(DirectInputSees(DIK_LSHIFT, true));
  EXPECT_FALSE(keyboard_->IsDown(DIK_1));
  ASSERT_TRUE(output_.Send('1', KeyAction::Press));
  EXPECT_TRUE(DirectInputSees(DIK_1, true));
  EXPECT_TRUE(keyboard_->IsDown(DIK_LSHIFT));
  ASSERT_TRUE(output_.Send('1', KeyAction::Release));
  EXPECT_TRUE(DirectInputSees(DIK_1, false));
  EXPECT_TRUE(keyboard_->IsDown(DIK_LSHIFT));
  ASSERT_TRUE(output_.Send(VK_LSHIFT, KeyAction::Release));
  EXPECT_TRUE(DirectInputSees(DIK_LSHIFT, false));

  ASSERT_TRUE(test::PumpUntil([&] { return window_.RawKeys().size() >= 4; }));
  const std::vector<RawKey> expected = {{DIK_LSHIFT, VK_SHIFT, true},
                                        {DIK_1, '1', true},
                                        {DIK_1, '1', false},
                                        {DIK_LSHIFT, VK_SHIFT, false}};
  EXPECT_EQ(window_.RawKeys(), expected);
}

// A game's key map through the translator: a black key plays Shift+key and the sustain pedal
// holds Space. Shift is down around the key and only for its note, so a natural and its sharp
// on one physical key type "1" and "!", and nothing stays down after the notes end.
TEST_F(GameInputTest, AGameKeyMapPlaysSharpsAsShiftChordsAndThePedalHoldsSpace) {
  using Outcome = TranslateResult::Outcome;
  translator_.ApplyKeyMap(u"n3c=1\r\nn3d=+1\r\nn3e=2\r\ncc40={Space}");

  ASSERT_EQ(translator_.Translate(0x90, 0x3D, 0x40).outcome, Outcome::Pressed);
  EXPECT_TRUE(DirectInputSees(DIK_1, true));
  EXPECT_TRUE(keyboard_->IsDown(DIK_LSHIFT)) << "Shift is not down with the sharp's key";
  ASSERT_EQ(translator_.Translate(0x80, 0x3D, 0x00).outcome, Outcome::Released);
  EXPECT_TRUE(DirectInputSees(DIK_LSHIFT, false));
  EXPECT_FALSE(keyboard_->IsDown(DIK_1));
  ASSERT_TRUE(test::PumpUntil([&] { return window_.RawKeys().size() >= 4; }));
  const std::vector<RawKey> sharp = {{DIK_LSHIFT, VK_SHIFT, true},
                                     {DIK_1, '1', true},
                                     {DIK_1, '1', false},
                                     {DIK_LSHIFT, VK_SHIFT, false}};
  EXPECT_EQ(window_.RawKeys(), sharp);

  window_.ClearKeys();
  ASSERT_EQ(translator_.Translate(0xB0, 0x40, 127).outcome, Outcome::Pressed);
  EXPECT_TRUE(DirectInputSees(DIK_SPACE, true)) << "the pedal does not hold Space";
  EXPECT_TRUE(RawInputSaw({DIK_SPACE, VK_SPACE, true}));
  test::PumpWaiting();
  EXPECT_EQ(window_.RawKeys(), (std::vector<RawKey>{{DIK_SPACE, VK_SPACE, true}}))
      << "raw input must see Space down, and not up, while the pedal is down";
  ASSERT_EQ(translator_.Translate(0xB0, 0x40, 0).outcome, Outcome::Released);
  EXPECT_TRUE(RawInputSaw({DIK_SPACE, VK_SPACE, false}));
  EXPECT_TRUE(DirectInputSees(DIK_SPACE, false)) << "Space stays down after the pedal";

  window_.ClearKeys();
  translator_.Translate(0x90, 0x3C, 0x40);
  translator_.Translate(0x90, 0x3D, 0x40);
  translator_.Translate(0x80, 0x3C, 0x00);
  translator_.Translate(0x80, 0x3D, 0x00);
  EXPECT_TRUE(test::PumpUntil([&] { return window_.Typed().size() >= 2; }));
  EXPECT_EQ(window_.Typed(), u"1!") << "C then C# must type the natural, then the sharp";
  EXPECT_TRUE(DirectInputSees(DIK_1, false));
  EXPECT_FALSE(keyboard_->IsDown(DIK_LSHIFT));
  EXPECT_EQ(translator_.HeldKeyCount(), 0);
}

}  // namespace
}  // namespace vemo
