// SPDX-License-Identifier: GPL-3.0-or-later
// Key outputs and window activation without any server: the uinput key table and its error
// path (this kernel has no uinput), the run-time choice of the output, and what the X11 parts
// do when there is no X display.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/keys/evdev_key_codes.h"
#include "platform/activate/force_foreground.h"
#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/utf16_text.h"
#include "platform/keys/xtest_key_output.h"

namespace vemo {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// --- uinput -----------------------------------------------------------------------------

TEST(UinputKeyTable, EveryDigitAndLetterHasItsUsKey) {
  // Linux evdev codes (input-event-codes.h), written out so a shifted table shows.
  struct Row {
    char key;
    int code;
  };
  const Row rows[] = {
      {'1', 2},  {'2', 3},  {'3', 4},  {'4', 5},  {'5', 6},  {'6', 7},  {'7', 8},  {'8', 9},
      {'9', 10}, {'0', 11}, {'Q', 16}, {'W', 17}, {'E', 18}, {'R', 19}, {'T', 20}, {'Y', 21},
      {'U', 22}, {'I', 23}, {'O', 24}, {'P', 25}, {'A', 30}, {'S', 31}, {'D', 32}, {'F', 33},
      {'G', 34}, {'H', 35}, {'J', 36}, {'K', 37}, {'L', 38}, {'Z', 44}, {'X', 45}, {'C', 46},
      {'V', 47}, {'B', 48}, {'N', 49}, {'M', 50},
  };
  ASSERT_EQ(std::size(rows), 36u);
  for (const Row& row : rows) {
    EXPECT_EQ(EvdevKeyCodeOf(static_cast<VirtualKey>(row.key)), row.code) << row.key;
  }
}

TEST(UinputKeyTable, OtherValuesHaveNoKey) {
  const VirtualKey others[] = {0x00, 0x20, 0x2F, 0x3A, 0x40, 0x5B, 0x61, 0x7A, 0xC0, 0xFFFF};
  for (VirtualKey key : others) {
    EXPECT_EQ(EvdevKeyCodeOf(key), 0) << std::hex << key;
  }
}

TEST(UinputErrorText, SaysWhatToDo) {
  struct Row {
    int error;
    std::vector<std::string> mentions;
  };
  const std::string grant[] = {"60-vemo-uinput.rules", "/etc/udev/rules.d", "input group",
                               "usermod -aG input"};
  const Row rows[] = {
      {ENOENT, {"/dev/uinput does not exist", "modprobe uinput"}},
      {EACCES, {"no permission to write /dev/uinput"}},
      {EPERM, {"no permission to write /dev/uinput"}},
      {ENODEV, {"no uinput driver", "modprobe uinput"}},
  };
  for (const Row& row : rows) {
    const std::string text = UinputErrorText(row.error, "/dev/uinput");
    for (const std::string& part : row.mentions)
      EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : grant) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  EXPECT_EQ(UinputErrorText(ENOTTY, "/tmp/x"), "/tmp/x is not a uinput device");
  EXPECT_NE(UinputErrorText(EIO, "/dev/uinput").find(std::strerror(EIO)), std::string::npos);
}

TEST(UinputKeyOutput, MissingDeviceFailsWithHowToGrantAccess) {
  UinputKeyOutput output("/nonexistent-vemo-test/uinput");
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.Name(), u"uinput");
  const std::string why = Narrow(output.LastError());
  EXPECT_NE(why.find("/nonexistent-vemo-test/uinput does not exist"), std::string::npos) << why;
  EXPECT_NE(why.find("input group"), std::string::npos) << why;
  EXPECT_FALSE(output.Send('A', KeyAction::Press));
  EXPECT_EQ(Narrow(output.LastError()), why);  // still the reason, not something vaguer
}

TEST(UinputKeyOutput, FileThatIsNoUinputDeviceIsRefused) {
  const auto path =
      std::filesystem::temp_directory_path() / ("vemo-not-uinput-" + std::to_string(::getpid()));
  std::ofstream(path).put('x');
  {
    UinputKeyOutput output(path.string());
    EXPECT_FALSE(output.Working());
    EXPECT_EQ(Narrow(output.LastError()), path.string() + " is not a uinput device");
    EXPECT_FALSE(output.Send('1', KeyAction::Release));
  }
  std::filesystem::remove(path);
}

// --- the run-time choice ----------------------------------------------------------------

TEST(KeyBackendOrder, FollowsTheSession) {
  using B = KeyBackend;
  struct Row {
    const char* sessionType;
    bool wayland;
    bool x;
    std::vector<B> order;
  };
  const Row rows[] = {
      {"x11", false, true, {B::XTest, B::Uinput}},
      {"x11", true, true, {B::XTest, B::Uinput}},  // a nested Wayland compositor
      {"x11", false, false, {B::Uinput}},
      {"wayland", true, false, {B::Uinput}},
      {"wayland", false, false, {B::Uinput}},
      {"wayland", true, true, {B::Uinput, B::XTest}},  // Xwayland: X clients only
      {"", true, false, {B::Uinput}},
      {"tty", true, true, {B::Uinput, B::XTest}},  // a compositor started from a console
      {"", false, true, {B::XTest, B::Uinput}},
      {"tty", false, true, {B::XTest, B::Uinput}},  // startx
      {"tty", false, false, {B::Uinput}},
      {"", false, false, {B::Uinput}},
  };
  for (const Row& row : rows) {
    SessionFacts facts{row.sessionType, row.wayland, row.x};
    EXPECT_EQ(KeyBackendOrder(facts), row.order)
        << "session '" << row.sessionType << "' wayland " << row.wayland << " x " << row.x;
  }
}

TEST(SessionFacts, ReadFromTheEnvironment) {
  ScopedEnvironment env;
  env.Set("XDG_SESSION_TYPE", "Wayland");
  env.Set("WAYLAND_DISPLAY", "wayland-0");
  env.Set("DISPLAY", "");
  SessionFacts facts = SessionFactsFromEnvironment();
  EXPECT_EQ(facts.sessionType, "wayland");
  EXPECT_TRUE(facts.waylandDisplay);
  EXPECT_FALSE(facts.xDisplay);  // set but empty counts as absent

  env.Set("XDG_SESSION_TYPE", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("DISPLAY", ":0");
  facts = SessionFactsFromEnvironment();
  EXPECT_EQ(facts.sessionType, "");
  EXPECT_FALSE(facts.waylandDisplay);
  EXPECT_TRUE(facts.xDisplay);
}

class FakeKeyOutput final : public KeyOutput {
 public:
  FakeKeyOutput(std::u16string name, std::u16string error)
      : name_(std::move(name)), error_(std::move(error)) {}
  bool Send(VirtualKey, KeyAction) override { return error_.empty(); }
  std::u16string Name() const override { return name_; }
  std::u16string LastError() const override { return error_; }

 private:
  std::u16string name_, error_;
};

// Makes fake backends that fail with the given reasons (empty: works) and notes the order.
struct FakeBackends {
  std::u16string xtestError, uinputError;
  bool uinputNull = false;
  std::vector<KeyBackend> made;

  KeyBackendMaker Maker() {
    return [this](KeyBackend backend) {
      made.push_back(backend);
      KeyOutputChoice choice;
      const std::u16string& error = backend == KeyBackend::XTest ? xtestError : uinputError;
      if (backend == KeyBackend::Uinput && uinputNull) return choice;
      choice.output = std::make_unique<FakeKeyOutput>(KeyBackendName(backend), error);
      choice.working = error.empty();
      return choice;
    };
  }
};

const SessionFacts kX11{"x11", false, true};

TEST(ChooseKeyOutput, TakesTheFirstThatWorks) {
  FakeBackends fakes;
  KeyOutputChoice choice = ChooseKeyOutput(kX11, fakes.Maker());
  ASSERT_TRUE(choice.output);
  EXPECT_TRUE(choice.working);
  EXPECT_EQ(choice.output->Name(), u"XTest");
  EXPECT_EQ(fakes.made, std::vector<KeyBackend>{KeyBackend::XTest});  // uinput never opened
}

TEST(ChooseKeyOutput, FallsBackWhenTheFirstFails) {
  FakeBackends fakes;
  fakes.xtestError = u"no XTEST extension";
  KeyOutputChoice choice = ChooseKeyOutput(kX11, fakes.Maker());
  ASSERT_TRUE(choice.output);
  EXPECT_TRUE(choice.working);
  EXPECT_EQ(choice.output->Name(), u"uinput");
  EXPECT_TRUE(choice.output->LastError().empty());
}

TEST(ChooseKeyOutput, WhenNoneWorksSaysWhyForEach) {
  FakeBackends fakes;
  fakes.xtestError = u"cannot connect to the X display \":0\"";
  fakes.uinputError = u"no permission to write /dev/uinput.";
  KeyOutputChoice choice = ChooseKeyOutput(kX11, fakes.Maker());
  ASSERT_TRUE(choice.output);
  EXPECT_FALSE(choice.working);
  EXPECT_EQ(choice.output->Name(), u"XTest");
  EXPECT_EQ(choice.output->LastError(),
            u"XTest: cannot connect to the X display \":0\". uinput: no permission to write "
            u"/dev/uinput.");
  EXPECT_FALSE(choice.output->Send('A', KeyAction::Press));
}

TEST(ChooseKeyOutput, ABackendWithoutAnOutputCountsAsFailed) {
  FakeBackends fakes;
  fakes.uinputNull = true;
  KeyOutputChoice choice = ChooseKeyOutput(SessionFacts{"", false, false}, fakes.Maker());
  ASSERT_TRUE(choice.output);
  EXPECT_FALSE(choice.working);
  EXPECT_EQ(choice.output->LastError(), u"uinput: does not work.");
}

// --- X11 parts without an X display -----------------------------------------------------

TEST(XTestKeyOutput, WithoutDisplayFailsClearly) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  XTestKeyOutput output;
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.Name(), u"XTest");
  EXPECT_EQ(output.LastError(), u"no X display: DISPLAY is not set");
  EXPECT_FALSE(output.Send('A', KeyAction::Press));
  EXPECT_FALSE(output.Send('A', KeyAction::Release));
  EXPECT_EQ(output.KeycodeOf('A'), 0u);
  EXPECT_FALSE(output.LastError().empty());
}

TEST(XTestKeyOutput, UnreachableDisplayFailsClearly) {
  XTestKeyOutput output(":239");  // nothing listens there
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.LastError(),
            u"cannot connect to the X display \":239\" (is the X server running, and may this "
            u"user connect to it?)");
  EXPECT_FALSE(output.Send('Z', KeyAction::Press));
}

TEST(CreatePlatformKeyOutput, WithoutAnyDisplayUsesUinputAndSaysWhyNot) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("XDG_SESSION_TYPE", "tty");
  KeyOutputChoice choice = CreatePlatformKeyOutput();
  ASSERT_TRUE(choice.output);
  EXPECT_EQ(choice.output->Name(), u"uinput");
  if (!choice.working) {
    EXPECT_NE(Narrow(choice.output->LastError()).find("uinput: "), std::string::npos);
    EXPECT_NE(Narrow(choice.output->LastError()).find("input group"), std::string::npos);
  }
}

TEST(ForceForeground, WithoutDisplayDoesNothing) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  ForceForeground(0x1234);
  ForceForeground(0);
  SUCCEED();
}

TEST(Utf8ToUtf16, DecodesAndReplacesBadBytes) {
  EXPECT_EQ(Utf8ToUtf16("abc"), u"abc");
  EXPECT_EQ(Utf8ToUtf16("\xE6\x97\xA0 \xC3\xA9"), u"\u65E0 \u00E9");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xB9"), u"\U0001F3B9");
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b\xE6\x97"),
            u"a\uFFFDb\uFFFD\uFFFD");
}

}  // namespace
}  // namespace vemo
