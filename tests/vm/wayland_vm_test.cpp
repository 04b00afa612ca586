// SPDX-License-Identifier: GPL-3.0-or-later
// vemo on a Wayland desktop inside the VM: sway with libinput and Xwayland, started once for
// every case here (a gtest environment), a virtual raw MIDI device as the keyboard. vemo runs
// as a native Wayland client or on Xwayland and types through uinput; what arrives is read by a
// native Wayland client (vemo_key_log_window) and by an X client on Xwayland.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "alsa_tools.h"
#include "e2e_helpers.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "vm_support.h"
#include "wayland_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

// Everything runs many times slower under emulation: generous bounds.
constexpr auto kStartTimeout = 120s;
constexpr auto kKeyTimeout = 30s;
const SeqAddress kVirmidi00{16, 0};
constexpr char kVemoTitle[] = "VEMO";
constexpr char kWaylandClientTitle[] = "vemo key log";
constexpr char kXClientTitle[] = "vemo key recorder";  // X11KeyRecorder's window

// The desktop and the programs on it, shared by the cases: each starts once, or again only
// when a case needs it otherwise.
struct Session {
  std::unique_ptr<WaylandDesktop> desktop;
  std::string error;
  std::unique_ptr<VemoProcess> vemo;
  std::string vemoPlatform;
  std::unique_ptr<LoggedProcess> waylandClient;
};
Session* session = nullptr;

// vemo, stopped as a session's end stops it, exits with status 0. Under emulation and with a
// Wayland connection to close, that takes longer than on the host: a generous grace.
void StopVemo() {
  const auto start = std::chrono::steady_clock::now();
  session->vemo->Stop(60s);
  const std::optional<int> status = session->vemo->WaitForExit(0ms);
  std::printf("vemo on %s ended %.1f s after SIGTERM\n", session->vemoPlatform.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  EXPECT_TRUE(ExitedWith(status, 0)) << "vemo did not end cleanly on SIGTERM: " << ExitDescription(status) << "\n"
                                     << session->vemo->Log();
  // Else the next start could take the old keyboard, still listed, for its own and write a
  // note before the compositor has opened the new one.
  EXPECT_TRUE(session->desktop->WaitForInputGone("vemo", 60s)) << session->desktop->Log();
}

class WaylandSessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session = new Session;
    if (!InVm()) return;
    try {
      session->desktop = std::make_unique<WaylandDesktop>(VEMO_UINPUT_UDEV_RULE);
    } catch (const std::exception& e) {
      session->error = e.what();
    }
  }
  void TearDown() override {
    if (session->vemo) StopVemo();
    session->waylandClient.reset();
    session->vemo.reset();
    session->desktop.reset();
    delete session;
    session = nullptr;
  }
};
const auto* const sessionEnvironment = ::testing::AddGlobalTestEnvironment(new WaylandSessionEnvironment);

// The lines of a vemo_key_log_window log from a mark on.
class KeyLog {
 public:
  explicit KeyLog(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream file(path_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  void Mark() { mark_ = Lines().size(); }
  // The key lines since the mark whose kind is one of `kinds` ("+-*"), without the key code.
  std::vector<std::string> Keys(const std::string& kinds = "+-") const {
    std::vector<std::string> keys;
    const auto lines = Lines();
    for (std::size_t i = mark_; i < lines.size(); ++i) {
      if (!lines[i].empty() && kinds.find(lines[i][0]) != std::string::npos) {
        keys.push_back(lines[i].substr(0, lines[i].find(' ')));
      }
    }
    return keys;
  }
  bool WaitForKey(const std::string& key, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
          for (const auto& seen : Keys("+-*")) {
            if (seen == key) return true;
          }
          return false;
        },
        timeout);
  }
  bool HasFocus() const {
    for (const auto& line : Lines() | std::views::reverse) {
      if (line.starts_with("focus-")) return line == "focus-in";
    }
    return false;
  }
  std::string Text() const {
    std::string text;
    for (const auto& line : Lines()) text += line + "\n";
    return text;
  }

 private:
  std::string path_;
  std::size_t mark_ = 0;
};

class WaylandVm : public ::testing::Test {
 protected:
  void SetUp() override {
    VEMO_SKIP_UNLESS_IN_VM();
    ASSERT_NE(session->desktop, nullptr) << "no Wayland desktop: " << session->error;
  }
  WaylandDesktop& Desktop() { return *session->desktop; }

  // vemo on the Qt platform plugin `platform` ("wayland" or "xcb"), in a Wayland session with
  // Xwayland, with its window shown, VirMIDI 0-0 open and its uinput keyboard taken by sway.
  void StartVemo(const std::string& platform) {
    if (session->vemo && session->vemoPlatform == platform && session->vemo->Running()) return;
    if (session->vemo) StopVemo();
    session->vemo = std::make_unique<VemoProcess>(VEMO_EXECUTABLE);
    session->vemoPlatform = platform;
    std::vector<std::string> environment = Desktop().ClientEnvironment();
    environment.insert(environment.end(),
                       {"QT_QPA_PLATFORM=" + platform, "JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER"});
    session->vemo->Start(environment);
    ASSERT_TRUE(Desktop().WaitForWindow(kVemoTitle, kStartTimeout))
        << "vemo shows no window on " << platform << "\n" << session->vemo->Log() << Desktop().Log();
    ASSERT_TRUE(WaitUntil([&] { return observer_.ReadBy(kVirmidi00, "vemo"); }, 60s))
        << "vemo did not open VirMIDI 0-0\n" << session->vemo->Log();
    ASSERT_TRUE(Desktop().WaitForInput("vemo", 60s))
        << "the compositor did not take vemo's uinput keyboard\n" << session->vemo->Log() << Desktop().Log();
  }

  // The native Wayland client, with the keyboard focus.
  void FocusWaylandClient() {
    if (!session->waylandClient || !session->waylandClient->Running()) {
      std::vector<std::string> environment = Desktop().ClientEnvironment();
      environment.insert(environment.end(), {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "QT_QPA_PLATFORM=wayland"});
      session->waylandClient = std::make_unique<LoggedProcess>(
          std::vector<std::string>{VEMO_KEY_LOG_WINDOW, kWaylandClientTitle, "/tmp/vemo-key-log.txt"}, environment,
          "/tmp/vemo-key-log-window.log");
      ASSERT_TRUE(Desktop().WaitForWindow(kWaylandClientTitle, kStartTimeout))
          << session->waylandClient->Log() << Desktop().Log();
    }
    ASSERT_TRUE(Desktop().Focus(kWaylandClientTitle));
    ASSERT_TRUE(WaitUntil([&] { return waylandLog_.HasFocus(); }, kKeyTimeout)) << waylandLog_.Text();
    waylandLog_.Mark();
  }

  // A note held for `hold` in the Wayland client; the key repeats counted.
  int RepeatsInWaylandClient(std::chrono::milliseconds hold) {
    keyboard_.Write({0x90, 0x43, 0x64});
    EXPECT_TRUE(waylandLog_.WaitForKey("+a", kKeyTimeout)) << waylandLog_.Text();
    std::this_thread::sleep_for(hold);
    keyboard_.Write({0x80, 0x43, 0x00});
    EXPECT_TRUE(waylandLog_.WaitForKey("-a", kKeyTimeout)) << waylandLog_.Text();
    EXPECT_EQ(waylandLog_.Keys(), (std::vector<std::string>{"+a", "-a"}));
    return static_cast<int>(waylandLog_.Keys("*").size());
  }

  SeqClient observer_{"observer", 0};
  RawMidiDevice keyboard_{0, 0};
  KeyLog waylandLog_{"/tmp/vemo-key-log.txt"};
};

// The .deb's rule, on the VM's real /dev/uinput with udevd running: the node is tagged for
// the seat's user (uaccess), also before the module is loaded (static_node).
TEST_F(WaylandVm, TheUdevRuleTagsUinputForTheUserAtTheSeat) {
  const CommandResult test = RunCommand("udevadm test /sys/devices/virtual/misc/uinput", 60s);
  EXPECT_NE(test.output.find("/run/udev/rules.d/60-vemo-uinput.rules"), std::string::npos) << test.output;
  std::string tags;  // the line "TAGS=:a:b:" of the properties it ends with
  if (const std::size_t at = test.output.find("\nTAGS="); at != std::string::npos) {
    tags = test.output.substr(at + 1, test.output.find('\n', at + 1) - at - 1);
  }
  EXPECT_NE(tags.find(":uaccess:"), std::string::npos) << test.output;
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink("/run/udev/static_node-tags/uaccess/uinput", error), "/dev/uinput")
      << "udevd applied no static_node rule for uinput: " << error.message();
}

// A held note is one key press in X programs on Xwayland: vemo turns the key's repeat off
// there while it holds it. A native Wayland client repeats a held key itself (the compositor
// only announces the rate): vemo cannot stop that; the count is printed.
TEST_F(WaylandVm, AHeldNoteRepeatsOnlyInNativeWaylandClients) {
  ASSERT_NO_FATAL_FAILURE(StartVemo("wayland"));
  ASSERT_NO_FATAL_FAILURE(FocusWaylandClient());
  const int waylandRepeats = RepeatsInWaylandClient(3s);
  std::printf("a note held 3 s: %d repeats in a native Wayland client\n", waylandRepeats);

  X11KeyRecorder recorder(Desktop().XDisplay().c_str());
  ASSERT_TRUE(Desktop().WaitForWindow(kXClientTitle, kStartTimeout));
  ASSERT_TRUE(Desktop().Focus(kXClientTitle));
  ASSERT_TRUE(WaitUntil([&] { return recorder.HasFocus(); }, kKeyTimeout));
  keyboard_.Write({0x90, 0x43, 0x64});
  ASSERT_TRUE(recorder.WaitForKeys(1, kKeyTimeout));
  recorder.Listen(3s);
  keyboard_.Write({0x80, 0x43, 0x00});
  EXPECT_TRUE(WaitUntil(
      [&] {
        recorder.Listen(100ms);
        return recorder.Keys().size() >= 2 && !recorder.Keys().back().press;
      },
      kKeyTimeout))
      << recorder.Text();
  int xPresses = 0;
  for (const auto& key : recorder.Keys()) xPresses += key.press ? 1 : 0;
  std::printf("a note held 3 s: %d repeats in an X client on Xwayland\n", xPresses - 1);
  EXPECT_EQ(recorder.Text(), "+a -a") << "Xwayland repeated the held key";
  EXPECT_FALSE(AnyKeyDown(Desktop().XDisplay().c_str()));
  // The key's repeat is given back for the user's own typing.
  const unsigned keycode = recorder.Keys().front().keycode;
  EXPECT_TRUE(WaitUntil([&] { return ServerKeyRepeat(Desktop().XDisplay().c_str()).Repeats(keycode); }, 10s));
}

struct LetterCase {
  const char* vemoPlatform;  // Qt's platform plugin for vemo
  const char* layout;        // the compositor's keyboard layout
  std::uint8_t note;         // in the default key map
  const char* letter;        // what the Wayland client must read
  friend void PrintTo(const LetterCase& row, std::ostream* out) {
    *out << "vemo on " << row.vemoPlatform << ", layout " << row.layout << ", note " << int{row.note};
  }
};

class LetterIntoWaylandClient : public WaylandVm, public ::testing::WithParamInterface<LetterCase> {};

// A note types its letter on the session's layout into a native Wayland client: down while
// the note sounds, up at note-off.
TEST_P(LetterIntoWaylandClient, TypesTheMappedLetterHeldWhileTheNoteSounds) {
  const LetterCase& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartVemo(row.vemoPlatform));
  const CommandResult layout = Desktop().SetLayout(row.layout);
  ASSERT_TRUE(layout.ok) << layout.output;
  ASSERT_NO_FATAL_FAILURE(FocusWaylandClient());
  const std::string press = std::string("+") + row.letter, release = std::string("-") + row.letter;

  ASSERT_TRUE(keyboard_.Write({0x90, row.note, 0x64}));
  const bool pressed = waylandLog_.WaitForKey(press, kKeyTimeout);
  if (!pressed) keyboard_.Write({0x80, row.note, 0x00});  // a wrong key held would repeat into later cases
  ASSERT_TRUE(pressed) << waylandLog_.Text() << session->vemo->Log();
  EXPECT_EQ(waylandLog_.Keys(), std::vector<std::string>{press}) << "released before the note-off";
  ASSERT_TRUE(keyboard_.Write({0x80, row.note, 0x00}));
  ASSERT_TRUE(waylandLog_.WaitForKey(release, kKeyTimeout)) << waylandLog_.Text();
  EXPECT_EQ(waylandLog_.Keys(), (std::vector<std::string>{press, release}));
}

std::string RowName(const ::testing::TestParamInfo<LetterCase>& info) {
  return std::string(info.param.vemoPlatform) + "_" + info.param.layout;
}

// Rows of one platform together: vemo starts once for them. On fr and de the letter is on
// another key than on a US board (a is q's key on AZERTY, z is y's on QWERTZ).
INSTANTIATE_TEST_SUITE_P(Layouts, LetterIntoWaylandClient,
                         ::testing::Values(LetterCase{"wayland", "us", 0x43, "a"},
                                           LetterCase{"wayland", "fr", 0x43, "a"},
                                           LetterCase{"wayland", "de", 0x50, "z"},
                                           LetterCase{"xcb", "us", 0x43, "a"},
                                           LetterCase{"xcb", "de", 0x50, "z"}),
                         RowName);

}  // namespace
}  // namespace vemo::test
