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
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/key_output_choice.h"
#include "platform/keys/key_output_factory.h"
#include "platform/keys/uinput_key_output.h"
#include "platform/keys/x11_key_syms.h"
#include "platform/keys/xtest_key_output.h"

namespace vemo {
namespace {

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

TEST(UinputKeyTable, EveryNamedKeyAndModifierHasItsUsKey) {
  // Linux evdev codes (input-event-codes.h), written out so a shifted table shows.
  struct Row {
    VirtualKey key;
    int code;
  };
  const Row rows[] = {
      {0x20, 57},  {0x0D, 28},  {0x09, 15},  {0x1B, 1},   {0x08, 14},  {0x21, 104},
      {0x22, 109}, {0x23, 107}, {0x24, 102}, {0x25, 105}, {0x26, 103}, {0x27, 106},
      {0x28, 108}, {0x2D, 110}, {0x2E, 111}, {0x60, 82},  {0x61, 79},  {0x62, 80},
      {0x63, 81},  {0x64, 75},  {0x65, 76},  {0x66, 77},  {0x67, 71},  {0x68, 72},
      {0x69, 73},  {0x70, 59},  {0x71, 60},  {0x72, 61},  {0x73, 62},  {0x74, 63},
      {0x75, 64},  {0x76, 65},  {0x77, 66},  {0x78, 67},  {0x79, 68},  {0x7A, 87},
      {0x7B, 88},  {0xBA, 39},  {0xBB, 13},  {0xBC, 51},  {0xBD, 12},  {0xBE, 52},
      {0xBF, 53},  {0xC0, 41},  {0xDB, 26},  {0xDC, 43},  {0xDD, 27},  {0xDE, 40},
      {0xA0, 42},  {0xA2, 29},  {0xA4, 56},  {0x5B, 125},
  };
  ASSERT_EQ(std::size(rows) + 36, std::size(kEvdevKeys));
  for (const Row& row : rows) {
    EXPECT_EQ(EvdevKeyCodeOf(row.key), row.code) << std::hex << row.key;
  }
}

// Each Linux output's table holds every key the core may send, and the same keys (digits,
// letters, 5 editing keys, 10 keys above the arrows, 10 numpad digits, 12 F-keys, 11
// punctuation keys, 4 modifiers), each on a key of its own.
TEST(LinuxKeyTables, HoldEveryKeyVemoSendsEachOnAKeyOfItsOwn) {
  std::set<int> codes;
  std::set<unsigned long> keysyms;
  std::size_t inBoth = 0;
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const auto key = static_cast<VirtualKey>(value);
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << value);
    if (IsSendableKey(key)) {
      EXPECT_NE(EvdevKeyCodeOf(key), 0);
      EXPECT_NE(X11KeySymOf(key), 0u);
    }
    EXPECT_EQ(EvdevKeyCodeOf(key) != 0, X11KeySymOf(key) != 0);
    if (EvdevKeyCodeOf(key) == 0) continue;
    ++inBoth;
    EXPECT_TRUE(codes.insert(EvdevKeyCodeOf(key)).second) << "evdev code taken twice";
    EXPECT_TRUE(keysyms.insert(X11KeySymOf(key)).second) << "keysym taken twice";
  }
  EXPECT_EQ(inBoth, 36u + 5u + 10u + 10u + 12u + 11u + 4u);
  EXPECT_EQ(std::size(kEvdevKeys), inBoth);
  EXPECT_EQ(std::size(kX11Keys), inBoth);
}

TEST(UinputKeyTable, OtherValuesHaveNoKey) {
  // Next to keys it sends: the generic Shift, the right Windows key, numpad *, F13, ...
  const VirtualKey others[] = {0x00, 0x10, 0x2F, 0x3A, 0x40, 0x5C, 0x6A, 0x7C, 0xA1, 0xC1, 0xFFFF};
  for (VirtualKey key : others) {
    EXPECT_EQ(EvdevKeyCodeOf(key), 0) << std::hex << key;
  }
}

TEST(UinputErrorText, SaysWhatToDo) {
  struct Row {
    int error;
    std::vector<std::string> mentions;
  };
  const std::string grant[] = {"60-vemo-uinput.rules", "/etc/udev/rules.d", "input 组",
                               "usermod -aG input"};
  const Row rows[] = {
      {ENOENT, {"/dev/uinput 不存在", "modprobe uinput"}},
      {EACCES, {"无权写入 /dev/uinput"}},
      {EPERM, {"无权写入 /dev/uinput"}},
      {ENODEV, {"没有 uinput 驱动", "modprobe uinput"}},
  };
  for (const Row& row : rows) {
    const std::string text = UinputErrorText(row.error, "/dev/uinput");
    for (const std::string& part : row.mentions)
      EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : grant) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  EXPECT_EQ(UinputErrorText(ENOTTY, "/tmp/x"), "/tmp/x 不是 uinput 设备：请检查该路径");
  EXPECT_NE(UinputErrorText(EIO, "/dev/uinput").find(std::strerror(EIO)), std::string::npos);
}

TEST(UinputKeyOutput, MissingDeviceFailsWithHowToGrantAccess) {
  UinputKeyOutput output("/nonexistent-vemo-test/uinput");
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.Name(), "uinput");
  const std::string why = output.LastError();
  EXPECT_NE(why.find("/nonexistent-vemo-test/uinput 不存在"), std::string::npos) << why;
  EXPECT_NE(why.find("input 组"), std::string::npos) << why;
  EXPECT_FALSE(output.Send('A', KeyAction::Press));
  EXPECT_EQ(output.LastError(), why);  // still the reason, not something vaguer
}

TEST(UinputKeyOutput, FileThatIsNoUinputDeviceIsRefused) {
  const auto path =
      std::filesystem::temp_directory_path() / ("vemo-not-uinput-" + std::to_string(::getpid()));
  std::ofstream(path).put('x');
  {
    UinputKeyOutput output(path.string());
    EXPECT_FALSE(output.Working());
    EXPECT_EQ(output.LastError(), path.string() + " 不是 uinput 设备：请检查该路径");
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
    EXPECT_EQ(LinuxKeyBackendOrder(facts), row.order)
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
  FakeKeyOutput(KeyBackend backend, std::string error)
      : name_(KeyBackendName(backend)), error_(std::move(error)) {}
  bool Send(VirtualKey, KeyAction) override { return error_.empty(); }
  bool Working() const override { return error_.empty(); }
  std::string Name() const override { return name_; }
  std::string LastError() const override { return error_; }

 private:
  std::string name_, error_;
};

// Makes fake backends that fail with the given reasons (empty: works) and notes the order.
struct FakeBackends {
  std::string xtestError, uinputError;
  bool uinputMissing = false;
  std::vector<KeyBackend> made;

  KeyBackendMaker Maker() {
    return [this](KeyBackend backend) -> std::unique_ptr<KeyOutput> {
      made.push_back(backend);
      if (backend == KeyBackend::Uinput && uinputMissing) return nullptr;
      return std::make_unique<FakeKeyOutput>(
          backend, backend == KeyBackend::XTest ? xtestError : uinputError);
    };
  }
};

const std::vector<KeyBackend> kX11Order = LinuxKeyBackendOrder({"x11", false, true});

TEST(ChooseKeyOutput, TakesTheFirstThatWorks) {
  FakeBackends fakes;
  std::unique_ptr<KeyOutput> output = ChooseKeyOutput(kX11Order, fakes.Maker());
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->Working());
  EXPECT_EQ(output->Name(), "XTest");
  EXPECT_EQ(fakes.made, std::vector<KeyBackend>{KeyBackend::XTest});  // uinput never opened
}

TEST(ChooseKeyOutput, FallsBackWhenTheFirstFails) {
  FakeBackends fakes;
  fakes.xtestError = "no XTEST extension";
  std::unique_ptr<KeyOutput> output = ChooseKeyOutput(kX11Order, fakes.Maker());
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->Working());
  EXPECT_EQ(output->Name(), "uinput");
  EXPECT_TRUE(output->LastError().empty());
}

TEST(ChooseKeyOutput, WhenNoneWorksSaysWhyForEach) {
  FakeBackends fakes;
  fakes.xtestError = "无法连接 X 显示“:0”";
  fakes.uinputError = "无权写入 /dev/uinput。";
  std::unique_ptr<KeyOutput> output = ChooseKeyOutput(kX11Order, fakes.Maker());
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->Working());
  EXPECT_EQ(output->Name(), "XTest");
  EXPECT_EQ(output->LastError(),
            "XTest：无法连接 X 显示“:0”。uinput：无权写入 /dev/uinput。");
  EXPECT_FALSE(output->Send('A', KeyAction::Press));
}

TEST(ChooseKeyOutput, ABackendThisSystemLacksCountsAsFailed) {
  FakeBackends fakes;
  fakes.uinputMissing = true;
  std::unique_ptr<KeyOutput> output =
      ChooseKeyOutput(LinuxKeyBackendOrder({"", false, false}), fakes.Maker());
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->Working());
  EXPECT_EQ(output->LastError(), "uinput：本系统没有。");
}

// On a Wayland session XTest types only into X11 (XWayland) windows: the chosen output says
// so, with why uinput was passed over and what to do. Nowhere else is anything added.
TEST(NoteWhatKeysReach, XTestOnWaylandSaysItReachesOnlyX11Windows) {
  struct Row {
    const char* what;
    SessionFacts facts;
    bool uinputWorks;
    bool xtestWorks;
    bool limited;
  };
  const Row rows[] = {
      {"wayland session, uinput refused", {"wayland", true, true}, false, true, true},
      {"WAYLAND_DISPLAY, no session type", {"", true, true}, false, true, true},
      {"wayland session, uinput works", {"wayland", true, true}, true, true, false},
      {"wayland session, nothing works", {"wayland", true, true}, false, false, false},
      {"x11 session", {"x11", true, true}, false, true, false},
      {"no session type, X only", {"", false, true}, false, true, false},
  };
  for (const Row& row : rows) {
    FakeBackends fakes;
    if (!row.uinputWorks) fakes.uinputError = "无权写入 /dev/uinput";
    if (!row.xtestWorks) fakes.xtestError = "无法连接 X 显示";
    std::string passedOver;
    std::unique_ptr<KeyOutput> output =
        NoteWhatKeysReach(row.facts, ChooseKeyOutput(LinuxKeyBackendOrder(row.facts), fakes.Maker(), &passedOver),
                          passedOver);
    ASSERT_TRUE(output) << row.what;
    const std::string limitation = output->Limitation();
    if (!row.limited) {
      EXPECT_EQ(limitation, "") << row.what;
      continue;
    }
    EXPECT_EQ(output->Name(), "XTest") << row.what;
    EXPECT_TRUE(output->Working()) << row.what;
    EXPECT_NE(limitation.find("X11（XWayland）窗口"), std::string::npos) << row.what << ": " << limitation;
    EXPECT_NE(limitation.find("Wayland 程序收不到"), std::string::npos) << limitation;
    EXPECT_NE(limitation.find("/dev/uinput"), std::string::npos) << limitation;
    EXPECT_NE(limitation.find("uinput：无权写入 /dev/uinput"), std::string::npos) << limitation;  // why
    EXPECT_TRUE(output->Send('A', KeyAction::Press)) << row.what;  // still the XTest output
  }
}

// Each backend is called by its own row of the table, whatever the order of the rows.
TEST(KeyBackendTable, EveryBackendIsCalledByItsRow) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  const std::unique_ptr<KeyOutput> outputs[] = {
      std::make_unique<XTestKeyOutput>(), std::make_unique<UinputKeyOutput>("/nonexistent")};
  const KeyBackend backends[] = {KeyBackend::XTest, KeyBackend::Uinput};
  for (std::size_t i = 0; i < std::size(backends); ++i) {
    EXPECT_EQ(outputs[i]->Name(), KeyBackendName(backends[i]));
  }
  std::vector<std::string_view> names;
  for (const KeyBackendRow& row : kKeyBackends) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"XTest", "uinput", "SendInput"}));
}

// --- X11 parts without an X display -----------------------------------------------------

TEST(XTestKeyOutput, WithoutDisplayFailsClearly) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  XTestKeyOutput output;
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.Name(), "XTest");
  EXPECT_EQ(output.LastError(), "没有 X 显示：DISPLAY 未设置，请在桌面会话中运行 vemo");
  EXPECT_FALSE(output.Send('A', KeyAction::Press));
  EXPECT_FALSE(output.Send('A', KeyAction::Release));
  EXPECT_EQ(output.KeycodeOf('A'), 0u);
  EXPECT_FALSE(output.LastError().empty());
}

TEST(XTestKeyOutput, UnreachableDisplayFailsClearly) {
  XTestKeyOutput output(":239");  // nothing listens there
  EXPECT_FALSE(output.Working());
  EXPECT_EQ(output.LastError(),
            "无法连接 X 显示“:239”：请确认 X 服务器正在运行，且当前用户有权连接");
  EXPECT_FALSE(output.Send('Z', KeyAction::Press));
}

TEST(CreatePlatformKeyOutput, WithoutAnyDisplayUsesUinputAndSaysWhyNot) {
  ScopedEnvironment env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("XDG_SESSION_TYPE", "tty");
  const std::string missing = "/nonexistent/uinput";  // as where the module is not loaded
  std::unique_ptr<KeyOutput> choice = CreatePlatformKeyOutput(nullptr, missing);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Name(), "uinput");
  EXPECT_FALSE(choice->Working());
  EXPECT_EQ(choice->LastError(), "uinput：" + UinputErrorText(ENOENT, missing));
  EXPECT_NE(choice->LastError().find("sudo modprobe uinput"), std::string::npos);
  EXPECT_NE(choice->LastError().find("input 组"), std::string::npos);
}

}  // namespace
}  // namespace vemo
