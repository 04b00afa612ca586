// SPDX-License-Identifier: GPL-3.0-or-later
// Which key the uinput output presses for a digit, letter or punctuation key, in real layouts
// built from the system's XKB data (xkb-data), and where it finds the layout.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/keyboard_layout_source.h"
#include "platform/keys/system_keyboard_layout.h"
#include "platform/keys/xkb_key_positions.h"

namespace vemo {
namespace {

constexpr VirtualKey kSpace = 0x20, kF5 = 0x74, kNumpad1 = 0x61, kShift = 0xA0, kUp = 0x26;
constexpr VirtualKey kSemicolon = 0xBA, kComma = 0xBC, kMinus = 0xBD, kSlash = 0xBF;

TEST(KeyPositions, DigitsLettersAndPunctuationGoToTheirKeyInTheLayout) {
  struct Row {
    KeyboardNames names;
    VirtualKey key;
    int code;
  };
  const Row rows[] = {
      {{"pc105", "us", "", ""}, 'A', KEY_A},
      {{"pc105", "us", "", ""}, '1', KEY_1},
      {{"pc105", "us", "", ""}, kSemicolon, KEY_SEMICOLON},
      // AZERTY: the letters that move, M beside L, and the comma on the US M key.
      {{"pc105", "fr", "", ""}, 'A', KEY_Q},
      {{"pc105", "fr", "", ""}, 'Q', KEY_A},
      {{"pc105", "fr", "", ""}, 'Z', KEY_W},
      {{"pc105", "fr", "", ""}, 'W', KEY_Z},
      {{"pc105", "fr", "", ""}, 'M', KEY_SEMICOLON},
      {{"pc105", "fr", "", ""}, kComma, KEY_M},
      {{"pc105", "fr", "", ""}, kSemicolon, KEY_COMMA},
      // A digit is Shift's level on AZERTY: the key labelled &/1, as XTest presses it.
      {{"pc105", "fr", "", ""}, '1', KEY_1},
      {{"pc105", "fr", "", ""}, '0', KEY_0},
      // QWERTZ.
      {{"pc105", "de", "", ""}, 'Z', KEY_Y},
      {{"pc105", "de", "", ""}, 'Y', KEY_Z},
      {{"pc105", "de", "", ""}, kMinus, KEY_SLASH},
      {{"pc105", "de", "", ""}, kSlash, KEY_7},  // Shift+7 on QWERTZ, found without Shift
      // The variant counts; of several layouts the first.
      {{"pc105", "us", "dvorak", ""}, 'O', KEY_S},
      {{"pc105", "us", "dvorak", ""}, 'S', KEY_SEMICOLON},
      {{"pc105", "de,fr", "", "grp:alt_shift_toggle"}, 'Z', KEY_Y},
      {{"pc105", "fr,de", ",nodeadkeys", ""}, 'A', KEY_Q},
      // Keys at the same place on every layout keep their code.
      {{"pc105", "fr", "", ""}, kSpace, KEY_SPACE},
      {{"pc105", "fr", "", ""}, kF5, KEY_F5},
      {{"pc105", "fr", "", ""}, kNumpad1, KEY_KP1},
      {{"pc105", "fr", "", ""}, kShift, KEY_LEFTSHIFT},
      {{"pc105", "de", "", ""}, kUp, KEY_UP},
  };
  for (const Row& row : rows) {
    const std::optional<KeyPositions> positions = KeyPositionsFromNames(row.names);
    ASSERT_TRUE(positions) << row.names.layout;
    EXPECT_EQ(positions->EvdevCodeOf(row.key), row.code)
        << row.names.layout << "(" << row.names.variant << ") key 0x" << std::hex << row.key;
  }
}

TEST(KeyPositions, EveryKeyVemoSendsHasADeclaredCodeInEachLayout) {
  for (const char* layout : {"us", "fr", "de", "jp", "ru", "il"}) {
    const std::optional<KeyPositions> positions = KeyPositionsFromNames({"pc105", layout, "", ""});
    ASSERT_TRUE(positions) << layout;
    for (const EvdevKey& row : kEvdevKeys) {
      const int code = positions->EvdevCodeOf(row.key);
      // Russian and Hebrew have no Latin letters: those stay at their US place.
      EXPECT_NE(code, 0) << layout << " key 0x" << std::hex << row.key;
      if (IsLayoutKey(row.key)) {
        EXPECT_TRUE(IsTypingKeyCode(code)) << layout << " " << code;
      }
    }
  }
  const std::optional<KeyPositions> russian = KeyPositionsFromNames({"pc105", "ru", "", ""});
  ASSERT_TRUE(russian);
  EXPECT_EQ(russian->EvdevCodeOf('A'), KEY_A);
  EXPECT_EQ(russian->EvdevCodeOf('1'), KEY_1);
}

TEST(KeyPositions, AnUnknownLayoutIsNoneAndTheChainFallsBackToUsPositions) {
  EXPECT_FALSE(KeyPositionsFromNames({"pc105", "no-such-layout", "", ""}));
  EXPECT_FALSE(KeyPositionsFromNames({"pc105", "fr", "no-such-variant", ""}));

  // A source that knows nothing yet (a seat without a keyboard) passes to the next one.
  class Unknowing final : public KeyboardLayoutSource {
   public:
    const KeyPositions* Current() override { return nullptr; }
  };
  KeyboardLayoutSources sources;
  sources.push_back(std::make_unique<Unknowing>());
  sources.push_back(std::make_unique<FixedKeyboardLayout>(*KeyPositionsFromNames({"", "de", "", ""})));
  KeyboardLayoutChain chain(std::move(sources));
  EXPECT_FALSE(chain.Empty());
  EXPECT_EQ(chain.Current().EvdevCodeOf('Z'), KEY_Y);

  KeyboardLayoutChain none({});
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.Current(), KeyPositions());
  EXPECT_EQ(none.Current().EvdevCodeOf('Z'), KEY_Z);
}

TEST(SystemKeyboardLayout, ReadsTheAssignmentsAsTheShellDoes) {
  const std::optional<KeyboardNames> names = KeyboardNamesFromText(
      "# KEYBOARD CONFIGURATION FILE\n"
      "\n"
      "XKBMODEL=\"pc105\"\n"
      "  export XKBLAYOUT='de,us'  \n"
      "XKBVARIANT=nodeadkeys # the variant\n"
      "XKBOPTIONS=\"\"\n"
      "#XKBLAYOUT=\"fr\"\n"
      "BACKSPACE=\"guess\"\n");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->model, "pc105");
  EXPECT_EQ(names->layout, "de,us");
  EXPECT_EQ(names->variant, "nodeadkeys");
  EXPECT_EQ(names->options, "");
  EXPECT_FALSE(KeyboardNamesFromText("XKBMODEL=\"pc105\"\nXKBLAYOUT=\"\"\n"));
  EXPECT_FALSE(KeyboardNamesFromText(""));
}

TEST(SystemKeyboardLayout, FileGivesItsFirstLayoutAndAnythingElseGivesNone) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vemo-keyboard-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::optional<KeyPositions> french = SystemKeyPositions(write("fr", "XKBLAYOUT=\"fr,us\"\n"));
  ASSERT_TRUE(french);
  EXPECT_EQ(french->EvdevCodeOf('A'), KEY_Q);
  EXPECT_EQ(french->Name(), "fr");
  EXPECT_FALSE(SystemKeyPositions(write("unknown", "XKBLAYOUT=\"no-such-layout\"\n")));
  // As a source it is built when first asked.
  SystemKeyboardLayout unknown(*SystemKeyboardNames((dir / "unknown").string()));
  EXPECT_EQ(unknown.Current(), nullptr);
  SystemKeyboardLayout german({"", "de", "", ""});
  ASSERT_NE(german.Current(), nullptr);
  EXPECT_EQ(german.Current()->EvdevCodeOf('Z'), KEY_Y);
  EXPECT_FALSE(SystemKeyPositions(write("empty", "")));
  EXPECT_FALSE(SystemKeyPositions((dir / "missing").string()));
  EXPECT_FALSE(SystemKeyPositions(dir.string()));
  // Nobody writes to this pipe: reading it would never end.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(SystemKeyPositions(fifo));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vemo
