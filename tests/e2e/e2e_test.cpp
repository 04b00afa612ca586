// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program under Xvfb with a tray host (trayer) and a JACK server whose only MIDI
// port belongs to the test; keystrokes arrive in an X window of the test that has the focus.
// Run under scripts/with-test-servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "clean_exit.h"
#include "clipboard_text.h"
#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "vemo_process.h"
#include "support/x11/x11_key_recorder.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<XDesktop>();  // throws without an X server: the test fails
    ASSERT_TRUE(WaitFor(5s, [&] { return desktop_->TrayOwner() != 0; }))
        << "no tray host: run under scripts/with-test-servers (see /tmp/vemo-test-trayer.log)";
    sender_ = std::make_unique<JackMidiSender>("vemo-e2e", "keys");  // throws without JACK
    recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
    ASSERT_NO_FATAL_FAILURE(StartVemo());
  }

  // Starts vemo and waits for its window and for it to open the test's port; then the
  // recorder has the focus.
  void StartVemo() {
    vemo_.Start();
    window_ = desktop_->WaitForTopLevel("VEMO", 15s);
    ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();
    ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender_->PortName()); }))
        << "vemo did not open " << sender_->PortName() << "\n"
        << RunCommand("jack_lsp -c 2>&1") << vemo_.Log();
    ASSERT_TRUE(recorder_->Focus(5s)) << "the recorder window did not get the focus";
  }

  // Replaces the editor's text by typing into it; the recorder has the focus again after.
  void TypeMap(const std::string& text) {
    // Click into the editor (client area 8,51 to 449,548), select everything, type.
    const ScreenRect place = desktop_->RootGeometry(window_);
    desktop_->Click(place.x + 200, place.y + 300, 1);
    ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
    desktop_->ControlChord('a');
    desktop_->Type(text);
    ASSERT_TRUE(recorder_->Focus(5s));
  }

  // Plays note 43 on and off until it types `expected` ("+z -z"), within a bound: typed keys
  // and MIDI input reach vemo on different roads, so a note may overtake the last typed key.
  bool Note43Types(const std::string& expected, std::string& last) {
    return WaitFor(10s, [&] {
      recorder_->Clear();
      if (!Play(0x90, 0x43, 1) || !Play(0x80, 0x43, 2)) return false;
      last = recorder_->Text();
      return last == expected;
    });
  }

  void TearDown() override {
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));
    }
    recorder_.reset();
    sender_.reset();
  }

  // Sends one note message and waits for `count` more keys at the recorder.
  bool Play(std::uint8_t status, std::uint8_t note, std::size_t count) {
    sender_->SendOne({status, note, static_cast<std::uint8_t>(status == 0x80 ? 0 : 100)});
    return recorder_->WaitForKeys(count, 5s);
  }

  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<JackMidiSender> sender_;
  std::unique_ptr<X11KeyRecorder> recorder_;
  unsigned long window_ = 0;
};

TEST_F(EndToEnd, OpensTheOnlyPortAtStartAndANoteTypesItsKey) {
  ASSERT_TRUE(Play(0x90, 0x43, 1)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a");
  EXPECT_TRUE(AnyKeyDown());
  ASSERT_TRUE(Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());
}

TEST_F(EndToEnd, TrayIconIsEmbeddedAndItsMenuExitEndsHiddenVemoWithNoKeyDown) {
  const unsigned long icon = desktop_->WaitForTrayIcon("vemo", 10s);
  ASSERT_NE(icon, 0u) << "vemo's icon is not in the tray\n" << desktop_->Tree();
  desktop_->RequestClose(window_);
  ASSERT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window was not hidden";

  // A key held down when "退出" comes: vemo must lift it on the way out.
  ASSERT_TRUE(Play(0x90, 0x44, 1)) << vemo_.Log();
  EXPECT_EQ(recorder_->Keys().front().name, "s");
  ASSERT_TRUE(AnyKeyDown());

  const ScreenRect iconPlace = desktop_->RootGeometry(icon);
  desktop_->Click(iconPlace.CenterX(), iconPlace.CenterY(), 3);
  const unsigned long menu = desktop_->WaitForPopup("vemo", 5s);
  ASSERT_NE(menu, 0u) << "a right click did not open the menu\n" << desktop_->Tree();

  // Items top to bottom: "显示", "暂停", a separator, "退出"; the last sixth of the menu is "退出".
  const ScreenRect menuPlace = desktop_->RootGeometry(menu);
  desktop_->Click(menuPlace.CenterX(), menuPlace.y + menuPlace.height - menuPlace.height / 6, 1);

  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "vemo still runs after 退出\n" << vemo_.Log();
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << vemo_.Log();
  EXPECT_FALSE(AnyKeyDown());
}

// "暂停" from the tray icon's menu: the held key goes up at once, notes type nothing until
// "暂停" is chosen again.
TEST_F(EndToEnd, PauseFromTheTrayMenuReleasesTheHeldKeyAndStopsTypingUntilChosenAgain) {
  const unsigned long icon = desktop_->WaitForTrayIcon("vemo", 10s);
  ASSERT_NE(icon, 0u) << "vemo's icon is not in the tray\n" << desktop_->Tree();
  const ScreenRect iconPlace = desktop_->RootGeometry(icon);
  const auto choosePause = [&] {
    // The icon may not take clicks yet just after it was embedded: a few tries.
    unsigned long menu = 0;
    for (int attempt = 0; attempt < 5 && menu == 0; ++attempt) {
      desktop_->Click(iconPlace.CenterX(), iconPlace.CenterY(), 3);
      menu = desktop_->WaitForPopup("vemo", 2s);
    }
    if (menu == 0) {
      ADD_FAILURE() << "a right click did not open the menu";
      return false;
    }
    desktop_->PressKey("Down");  // "显示"
    desktop_->PressKey("Down");  // "暂停"
    desktop_->PressKey("Return");
    if (desktop_->WaitForMapped(menu, false, 5s)) return true;
    ADD_FAILURE() << "the menu stayed open";
    return false;
  };

  ASSERT_TRUE(Play(0x90, 0x44, 1)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  ASSERT_TRUE(choosePause()) << "the tray menu did not open or close\n" << desktop_->Tree();
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+s -s");  // released at the pause
  EXPECT_FALSE(AnyKeyDown());
  ASSERT_TRUE(recorder_->Focus(5s));

  // Paused: note 43 types nothing. Going on, note 45 types "d", and it is the first key since.
  recorder_->Clear();
  sender_->SendOne({0x90, 0x43, 100});
  sender_->SendOne({0x80, 0x43, 0});
  ASSERT_TRUE(choosePause()) << desktop_->Tree();
  ASSERT_TRUE(recorder_->Focus(5s));
  ASSERT_TRUE(Play(0x90, 0x45, 1)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+d");
  ASSERT_TRUE(Play(0x80, 0x45, 2)) << recorder_->Text() << vemo_.Log();
}

// A pad or spare key mapped to {Pause} switches the pause from the instrument, both ways.
TEST_F(EndToEnd, AMappedPauseNoteReleasesTheHeldKeyStopsTypingAndGoesOnWhenPlayedAgain) {
  vemo_.Stop();
  ASSERT_TRUE(ExitedWith(vemo_.WaitForExit(0ms), 0)) << vemo_.Log();
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary)
      << R"({"format": 1, "keyMap": "43=a
44=s
45=d
30={Pause}
"})";
  ASSERT_NO_FATAL_FAILURE(StartVemo());

  ASSERT_TRUE(Play(0x90, 0x44, 1)) << recorder_->Text() << vemo_.Log();
  sender_->SendOne({0x90, 0x30, 100});  // pause: S goes up at once
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+s -s");
  EXPECT_FALSE(AnyKeyDown());
  sender_->SendOne({0x80, 0x30, 0});

  // Paused: 43 types nothing; the pause note again, and 45 is the first key since.
  recorder_->Clear();
  sender_->SendOne({0x90, 0x43, 100});
  sender_->SendOne({0x80, 0x43, 0});
  sender_->SendOne({0x90, 0x30, 100});
  sender_->SendOne({0x80, 0x30, 0});
  ASSERT_TRUE(Play(0x90, 0x45, 1)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+d");
  ASSERT_TRUE(Play(0x80, 0x45, 2)) << recorder_->Text() << vemo_.Log();
}

// Ctrl+Q in vemo's window ends it as "退出" does: the key a note holds goes up, status 0.
TEST_F(EndToEnd, CtrlQInTheWindowEndsVemoWithNoKeyDown) {
  ASSERT_TRUE(Play(0x90, 0x44, 1)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  const ScreenRect place = desktop_->RootGeometry(window_);
  desktop_->Click(place.x + 200, place.y + 300, 1);  // into the editor
  ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
  desktop_->ControlChord('q');
  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "vemo still runs after Ctrl+Q\n" << vemo_.Log();
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << vemo_.Log();
  EXPECT_FALSE(AnyKeyDown());
}

TEST_F(EndToEnd, ClosingTheMainWindowHidesItAndKeystrokesStillArrive) {
  desktop_->RequestClose(window_);
  EXPECT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window was not hidden";
  EXPECT_TRUE(vemo_.Running()) << ExitDescription(vemo_.WaitForExit(0ms)) << vemo_.Log();

  ASSERT_TRUE(Play(0x90, 0x43, 1)) << recorder_->Text() << vemo_.Log();
  ASSERT_TRUE(Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a");
}

TEST_F(EndToEnd, DoubleClickOnTheTrayIconShowsTheHiddenWindowWithTheFocus) {
  const unsigned long icon = desktop_->WaitForTrayIcon("vemo", 10s);
  ASSERT_NE(icon, 0u) << "vemo's icon is not in the tray\n" << desktop_->Tree();
  desktop_->RequestClose(window_);
  ASSERT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window was not hidden";
  ASSERT_TRUE(recorder_->Focus(5s));

  const ScreenRect iconPlace = desktop_->RootGeometry(icon);
  desktop_->DoubleClick(iconPlace.CenterX(), iconPlace.CenterY(), 1);
  EXPECT_TRUE(desktop_->WaitForMapped(window_, true, 5s)) << "the window was not shown again";
  EXPECT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "the window did not come to the front with the focus";
}

TEST_F(EndToEnd, TextTypedIntoTheEditorChangesTheKeyANoteSends) {
  ASSERT_NO_FATAL_FAILURE(TypeMap("43=z"));
  std::string last;
  EXPECT_TRUE(Note43Types("+z -z", last)) << "last keys: " << last << "\n" << vemo_.Log();
  EXPECT_FALSE(AnyKeyDown());
}

// A map of 2,000,000 lines (10 MB) pasted from another program froze the window for 43 s and
// took 1.9 GB. vemo refuses it at once with a message box, and the map it had still types.
TEST_F(EndToEnd, APasteOf2000000LinesIsRefusedWithAMessageAndTheMapStillTypes) {
  const ClipboardText clipboard(KeyMapOfLines(2000000));

  const ScreenRect place = desktop_->RootGeometry(window_);
  desktop_->Click(place.x + 200, place.y + 300, 1);
  ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
  desktop_->ControlChord('v');
  // The message box carries the program's name as its title.
  const unsigned long box = desktop_->WaitForTopLevel("vemo", 20s);
  ASSERT_NE(box, 0u) << "no message box\n" << desktop_->Tree() << vemo_.Log();
  desktop_->RequestClose(box);
  ASSERT_TRUE(desktop_->WaitForMapped(box, false, 5s)) << "the message box did not close";

  // vemo's window may take the focus back as its message box goes: play until the recorder
  // has it and the keys arrive, within a bound.
  std::string last;
  const bool typed = WaitFor(10s, [&] {
    if (!recorder_->Focus(1s)) return false;
    recorder_->Clear();
    if (!Play(0x90, 0x43, 1) || !Play(0x80, 0x43, 2)) return false;
    last = recorder_->Text();
    return last == "+a -a";
  });
  EXPECT_TRUE(typed) << "last keys: " << last << "\n" << vemo_.Log();
  EXPECT_FALSE(AnyKeyDown());
}

// The map typed last is there after a restart, however vemo ended: a second after the last
// edit even a SIGKILL keeps it, and a clean end keeps an edit made just before.
TEST_F(EndToEnd, TheTypedMapIsThereAfterARestart) {
  struct Case {
    const char* map;
    const char* keys;
    int signal;
    std::chrono::milliseconds after;  // between the edit taking effect and the signal
  };
  const Case cases[] = {
      {"43=z", "+z -z", SIGKILL, 1500ms},
      {"43=x", "+x -x", SIGTERM, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ASSERT_NO_FATAL_FAILURE(TypeMap(c.map));
    std::string last;
    ASSERT_TRUE(Note43Types(c.keys, last)) << "last keys: " << last << "\n" << vemo_.Log();
    std::this_thread::sleep_for(c.after);
    kill(vemo_.Pid(), c.signal);
    const std::optional<int> status = vemo_.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << vemo_.Log();
    ASSERT_TRUE(WaitFor(10s, [&] { return !JackPortConnected(sender_->PortName()); }));

    ASSERT_NO_FATAL_FAILURE(StartVemo());
    recorder_->Clear();
    ASSERT_TRUE(Play(0x90, 0x43, 1) && Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
    EXPECT_EQ(recorder_->Text(), c.keys) << vemo_.Log();
  }
}

TEST_F(EndToEnd, AnUnreadableSettingsFileGivesTheDefaultMapAndIsKeptAside) {
  vemo_.Stop();
  ASSERT_TRUE(ExitedWith(vemo_.WaitForExit(0ms), 0)) << vemo_.Log();
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  const std::string garbage = "{\"format\": 1, \"keyMap\": \"43=z\n44=";  // cut short
  std::ofstream(folder / "settings.json", std::ios::binary) << garbage;

  ASSERT_NO_FATAL_FAILURE(StartVemo());
  ASSERT_TRUE(Play(0x90, 0x43, 1) && Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a") << "not the default map";

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  ASSERT_EQ(names.size(), 1u) << "expected only the file set aside, found: " << ::testing::PrintToString(names);
  EXPECT_EQ(names[0].rfind("settings.json.broken-", 0), 0u) << names[0];
  std::ifstream aside(folder / names[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), garbage);
}

// One vemo per session: a second start brings the first one's hidden window to the front and
// ends at once; keys are typed once. After the first one was killed, a start runs again.
TEST_F(EndToEnd, ASecondStartShowsTheFirstWindowAndEndsAndAStaleOneIsNoHindrance) {
  desktop_->RequestClose(window_);
  ASSERT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window was not hidden";
  const std::vector<std::string> sameSession{"XDG_CONFIG_HOME=" + vemo_.ConfigHome()};
  {
    VemoProcess second(VEMO_EXECUTABLE);
    second.Start(sameSession);
    const std::optional<int> status = second.WaitForExit(15s);
    EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << second.Log();
    EXPECT_TRUE(desktop_->WaitForMapped(window_, true, 5s)) << "the first window was not shown";
    EXPECT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "the first window did not come to the front";
    EXPECT_TRUE(vemo_.Running()) << vemo_.Log();
  }
  ASSERT_TRUE(recorder_->Focus(5s));
  ASSERT_TRUE(Play(0x90, 0x43, 1) && Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
  recorder_->Listen(300ms);  // a second reader would type it again
  EXPECT_EQ(recorder_->Text(), "+a -a");

  // Killed, it leaves its lock and socket behind: the next start must run all the same.
  kill(vemo_.Pid(), SIGKILL);
  ASSERT_TRUE(vemo_.WaitForExit(10s).has_value());
  ASSERT_TRUE(WaitFor(10s, [&] { return !JackPortConnected(sender_->PortName()); }));
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  VemoProcess third(VEMO_EXECUTABLE);
  third.Start(sameSession);
  const std::optional<int> status = third.WaitForExit(15s);
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << third.Log();
  EXPECT_TRUE(vemo_.Running()) << vemo_.Log();
}

// With vemo's own window focused, a note would type into its key map (and a mapped line could
// feed itself): nothing is pressed, and the editor's text stays as it was.
TEST_F(EndToEnd, NoteArrivingWhileVemosWindowHasTheFocusTypesNothing) {
  const ScreenRect place = desktop_->RootGeometry(window_);
  desktop_->Click(place.x + 200, place.y + 300, 1);  // into the editor
  ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
  static constexpr char kPlaceholder[] = "-";
  auto editorText = [&] {
    desktop_->ControlChord('a');
    desktop_->ControlChord('c');
    std::string text;
    WaitFor(5s, [&] {
      text = RunCommand("xclip -o -selection clipboard 2>/dev/null");
      return !text.empty() && text != kPlaceholder;
    });
    return text;
  };
  const std::string before = editorText();
  ASSERT_NE(before.find("43=a"), std::string::npos) << before;
  // The next copy must be fresh: a placeholder meanwhile, held until vemo copies.
  const ClipboardText placeholder(kPlaceholder);
  desktop_->Click(place.x + 200, place.y + 300, 1);  // nothing selected: a key would insert

  sender_->SendOne({0x90, 0x43, 100});  // "43=a"
  sender_->SendOne({0xB0, 0x44, 127});  // "44=s", a control change: a whole keystroke
  ASSERT_TRUE(sender_->WaitUntilSent(5s));
  std::this_thread::sleep_for(300ms);  // vemo has long handled them by now
  EXPECT_FALSE(AnyKeyDown());
  sender_->SendOne({0x80, 0x43, 0});
  ASSERT_TRUE(sender_->WaitUntilSent(5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(editorText(), before);
  EXPECT_EQ(recorder_->Text(), "");

  // As soon as the X server gives the focus to another window, the next note types there (Qt
  // hears of it up to 0.4 s later).
  ASSERT_TRUE(recorder_->Focus(5s));
  ASSERT_TRUE(Play(0x90, 0x43, 1) && Play(0x80, 0x43, 2)) << recorder_->Text() << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());
}

TEST_F(EndToEnd, TerminationSignalEndsVemoWithNoKeyDown) {
  ASSERT_TRUE(Play(0x90, 0x45, 1)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  EXPECT_TRUE(StopsCleanly(vemo_));
  EXPECT_FALSE(AnyKeyDown());
}

// A port's name is what the MIDI service gave, in bytes that need not be UTF-8 (JACK takes any
// bytes): such a port opens at start and again when it comes back.
TEST(PortNameEndToEnd, AJackPortWhoseNameIsNotUtf8OpensAndReopensWhenItReturns) {
  XDesktop desktop;  // throws without an X server: the test fails
  const std::string portName = "keys-caf\xE9";
  auto sender = std::make_unique<JackMidiSender>("vemo-e2e", portName);
  ASSERT_EQ(sender->PortName(), "vemo-e2e:" + portName);
  VemoProcess vemo(VEMO_EXECUTABLE);
  vemo.Start();
  ASSERT_NE(desktop.WaitForTopLevel("VEMO", 15s), 0u) << "vemo's window did not appear\n" << vemo.Log();
  ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender->PortName()); }))
      << "vemo did not open the port\n" << RunCommand("jack_lsp -c 2>&1") << vemo.Log();
  X11KeyRecorder recorder(nullptr, 40, 40);
  ASSERT_TRUE(recorder.Focus(5s));
  sender->SendOne({0x90, 0x43, 100});
  ASSERT_TRUE(recorder.WaitForKeys(1, 5s)) << recorder.Text() << vemo.Log();

  sender.reset();  // unplugged with the key down: vemo lifts it
  ASSERT_TRUE(recorder.WaitForKeys(2, 5s)) << recorder.Text() << vemo.Log();
  sender = std::make_unique<JackMidiSender>("vemo-e2e", portName);
  ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender->PortName()); }))
      << "vemo did not open the port again\n" << RunCommand("jack_lsp -c 2>&1") << vemo.Log();
  sender->SendOne({0x90, 0x44, 100});
  sender->SendOne({0x80, 0x44, 0});
  ASSERT_TRUE(recorder.WaitForKeys(4, 5s)) << recorder.Text() << vemo.Log();
  EXPECT_EQ(recorder.Text(), "+a -a +s -s");
  EXPECT_TRUE(StopsCleanly(vemo));
}

// SIGQUIT (Ctrl+\\ in a terminal), SIGINT and SIGHUP end vemo as SIGTERM does.
class EndSignal : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(EndSignal, EndsVemoCleanlyWithNoKeyDown) {
  ASSERT_TRUE(Play(0x90, 0x45, 1)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  ASSERT_EQ(kill(vemo_.Pid(), GetParam()), 0);
  const std::optional<int> status = vemo_.WaitForExit(10s);
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << vemo_.Log();
  EXPECT_FALSE(AnyKeyDown());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGQUIT, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

// A note held for 1.5 s is one key-down: the X server repeats keys held through XTest, vemo
// turns that off for the held key only, and only while it holds it.
TEST_F(EndToEnd, AHeldNoteIsOneKeyPressAndOneRelease) {
  const KeyRepeat before = ServerKeyRepeat();
  ASSERT_TRUE(before.server) << "the test needs a server that repeats keys (xset r on)";
  ASSERT_TRUE(Play(0x90, 0x43, 1)) << vemo_.Log();
  recorder_->Listen(1500ms);
  EXPECT_EQ(recorder_->Text(), "+a");
  EXPECT_TRUE(ServerKeyRepeat().server);
  ASSERT_TRUE(Play(0x80, 0x43, 2)) << vemo_.Log();
  recorder_->Listen(100ms);
  EXPECT_EQ(recorder_->Text(), "+a -a");
  const KeyRepeat after = ServerKeyRepeat();
  EXPECT_TRUE(after.server);
  EXPECT_EQ(after.keys, before.keys);
}

// A map of the kind in-game pianos need: the black keys are Shift plus the white key's digit,
// and the sustain pedal holds Space while it is down.
TEST_F(EndToEnd, ShiftChordsTypeTheShiftedCharacterAndThePedalHoldsSpace) {
  vemo_.Stop();
  ASSERT_TRUE(ExitedWith(vemo_.WaitForExit(0ms), 0)) << vemo_.Log();
  const std::filesystem::path folder = std::filesystem::path(vemo_.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary)
      << R"({"format": 1, "keyMap": "24=1\n25=+1\n26=2\ncc40={Space}\n"})";
  ASSERT_NO_FATAL_FAILURE(StartVemo());

  // C#: Shift down, then 1; 1 up, then Shift.
  ASSERT_TRUE(Play(0x90, 0x25, 2)) << recorder_->Text() << vemo_.Log();
  ASSERT_TRUE(Play(0x80, 0x25, 4)) << recorder_->Text() << vemo_.Log();
  recorder_->Listen(100ms);
  EXPECT_EQ(recorder_->Text(), "+Shift_L +1 -1 -Shift_L");
  EXPECT_EQ(recorder_->Typed(), "!");
  EXPECT_FALSE(AnyKeyDown());

  // The pedal (controller 64) holds Space from 64 up and lets go below; a second value of 64
  // or more while held presses nothing again.
  recorder_->Clear();
  sender_->SendOne({0xB0, 0x40, 0x7F});
  ASSERT_TRUE(recorder_->WaitForKeys(1, 5s)) << vemo_.Log();
  sender_->SendOne({0xB0, 0x40, 0x50});
  recorder_->Listen(1000ms);  // held past the repeat delay: one key-down
  EXPECT_EQ(recorder_->Text(), "+space");
  EXPECT_TRUE(AnyKeyDown());
  sender_->SendOne({0xB0, 0x40, 0x00});
  ASSERT_TRUE(recorder_->WaitForKeys(2, 5s)) << vemo_.Log();
  recorder_->Listen(100ms);
  EXPECT_EQ(recorder_->Text(), "+space -space");
  EXPECT_FALSE(AnyKeyDown());

  // Overlapping notes: a natural and its sharp on one physical key type both, in order, and a
  // Shift held for C# does not reach the D played under it.
  recorder_->Clear();
  sender_->SendOne({0x90, 0x24, 100});
  sender_->SendOne({0x90, 0x25, 100});
  sender_->SendOne({0x90, 0x26, 100});
  sender_->SendOne({0x80, 0x26, 0});
  sender_->SendOne({0x80, 0x25, 0});
  sender_->SendOne({0x80, 0x24, 0});
  EXPECT_TRUE(WaitFor(5s, [&] {
    recorder_->Listen(50ms);
    return recorder_->Typed() == "1!2" && !AnyKeyDown();
  })) << recorder_->Text() << "\n" << vemo_.Log();
}

// A JSON string of `text`: quotes, backslashes and line breaks escaped (UTF-8 stays as it is).
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c != '\r') {
      json += c;
    }
  }
  return json + '"';
}

// vemo is stopped, started again with `keyMap` as its saved map, and has opened the port.
void RestartWithMap(VemoProcess& vemo, const std::string& keyMap) {
  vemo.Stop();
  ASSERT_TRUE(ExitedWith(vemo.WaitForExit(0ms), 0)) << vemo.Log();
  const std::filesystem::path folder = std::filesystem::path(vemo.ConfigHome()) / "vemo";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": )" << JsonString(keyMap) << "}";
}

// A 61-key keyboard's whole range (C2-C7) played into the ready-made Genshin lyre map, which
// has the 21 white keys C3-B5 only: every note types one of its keys, the notes outside folded
// by octaves into it, the sharps the white key below (the nearer line, the lower of two).
TEST_F(EndToEnd, A61KeyRangeIntoTheLyreMapTypesOnlyItsKeysFolded) {
  std::ifstream file(VEMO_PRESET_DIR "/genshin_lyre_21.txt", std::ios::binary);
  ASSERT_TRUE(file) << VEMO_PRESET_DIR;
  const std::string preset{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_NO_FATAL_FAILURE(RestartWithMap(vemo_, preset));
  ASSERT_NO_FATAL_FAILURE(StartVemo());

  // The lyre's rows by octave (3, 4, 5), a letter per white key C D E F G A B.
  const std::string rows[] = {"zxcvbnm", "asdfghj", "qwertyu"};
  static constexpr int kWhiteIndex[] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
  std::string expected;
  for (int note = 36; note <= 96; ++note) {
    const int white = note - (kWhiteIndex[note % 12] < 0 ? 1 : 0);
    const int octave = std::clamp(white / 12 - 1, 3, 5);
    const char key = rows[octave - 3][static_cast<std::size_t>(kWhiteIndex[white % 12])];
    if (!expected.empty()) expected += ' ';
    expected += std::string("+") + key + " -" + key;
  }
  for (int note = 36; note <= 96; ++note) {
    const std::size_t played = static_cast<std::size_t>(note - 36 + 1) * 2;
    ASSERT_TRUE(Play(0x90, static_cast<std::uint8_t>(note), played - 1)) << note << ": " << recorder_->Text() << vemo_.Log();
    ASSERT_TRUE(Play(0x80, static_cast<std::uint8_t>(note), played)) << note << ": " << recorder_->Text() << vemo_.Log();
  }
  recorder_->Listen(100ms);
  EXPECT_EQ(recorder_->Text(), expected);
  EXPECT_FALSE(AnyKeyDown());
}

// {Octave+} on a note shifts what the next notes type; the note that sounded meanwhile lets go
// of the key it pressed, and the action's own note types nothing.
TEST_F(EndToEnd, AnOctaveActionFromANoteShiftsTheNextNotesAndReleasesWhatSounded) {
  ASSERT_NO_FATAL_FAILURE(RestartWithMap(vemo_, "C2={Octave+}\nC3={Octave-}\nC4=a\nC5=b\n"));
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  ASSERT_TRUE(Play(0x90, 60, 1)) << vemo_.Log();  // C4: A down
  sender_->SendOne({0x90, 36, 100});               // C2: an octave up, typing nothing
  sender_->SendOne({0x80, 36, 0});
  ASSERT_TRUE(Play(0x80, 60, 2)) << recorder_->Text() << vemo_.Log();  // C4 ends: A up, as it pressed
  EXPECT_EQ(recorder_->Text(), "+a -a");
  ASSERT_TRUE(Play(0x90, 60, 3)) << recorder_->Text() << vemo_.Log();  // C4 now plays C5: B
  ASSERT_TRUE(Play(0x80, 60, 4)) << recorder_->Text() << vemo_.Log();
  sender_->SendOne({0x90, 48, 100});  // C3, its own line under the shift: back down
  sender_->SendOne({0x80, 48, 0});
  ASSERT_TRUE(Play(0x90, 60, 5)) << recorder_->Text() << vemo_.Log();
  ASSERT_TRUE(Play(0x80, 60, 6)) << recorder_->Text() << vemo_.Log();
  recorder_->Listen(100ms);
  EXPECT_EQ(recorder_->Text(), "+a -a +b -b +a -a");
  EXPECT_FALSE(AnyKeyDown());
}

// The children of `pid`'s main thread.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) children.push_back(child);
  return children;
}

// SIGKILL cannot be caught: vemo's key guard, a process of its own, lifts the key vemo held
// and gives the key its repeat back, then ends.
TEST_F(EndToEnd, AKilledVemoLeavesNoKeyDownAndItsGuardEnds) {
  // The guard, orphaned when vemo dies, becomes the test's child, so the test sees it end.
  struct AdoptOrphans {
    AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } adopt;
  const KeyRepeat before = ServerKeyRepeat();
  const std::vector<pid_t> children = ChildrenOf(vemo_.Pid());
  ASSERT_EQ(children.size(), 1u) << "vemo should have one child, its key guard";
  const pid_t guard = children.front();

  ASSERT_TRUE(Play(0x90, 0x45, 1)) << vemo_.Log();
  ASSERT_TRUE(AnyKeyDown());
  ASSERT_EQ(kill(vemo_.Pid(), SIGKILL), 0);
  const std::optional<int> status = vemo_.WaitForExit(10s);
  ASSERT_TRUE(status && WIFSIGNALED(*status)) << ExitDescription(status);

  EXPECT_TRUE(WaitFor(5s, [] { return !AnyKeyDown(); })) << "keys down: " << KeysDown().size();
  EXPECT_TRUE(recorder_->WaitForKeys(2, 1s));
  EXPECT_EQ(recorder_->Keys().size(), 2u) << recorder_->Text();  // one press, one release
  EXPECT_EQ(ServerKeyRepeat().keys, before.keys);
  int guardStatus = 0;
  EXPECT_TRUE(WaitFor(5s, [&] { return waitpid(guard, &guardStatus, WNOHANG) == guard; }))
      << "the key guard is still there";
  EXPECT_TRUE(WIFEXITED(guardStatus) && WEXITSTATUS(guardStatus) == 0) << ExitDescription(guardStatus);
}

// vemo's own JACK port: the user picks "vemo" in the port list, and a player that connects
// itself to vemo's input (as a MIDI file player or a music program does) types keys.
class OwnPortEndToEnd : public ::testing::Test {
 protected:
  static constexpr char kOwnPort[] = "vemo:in";  // vemo's JACK client and its own input

  void TearDown() override {
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));
    }
  }

  VemoProcess vemo_{VEMO_EXECUTABLE};
};

TEST_F(OwnPortEndToEnd, APlayerConnectedToVemosOwnPortTypesKeysInTheFocusedWindow) {
  XDesktop desktop;  // throws without an X server: the test fails
  // Its name must not start with "v": the user picks "vemo" by typing its first letter.
  JackMidiSender player("e2e-player", "out");
  vemo_.Start();
  const unsigned long window = desktop.WaitForTopLevel("VEMO", 15s);
  ASSERT_NE(window, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop.Tree();
  ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(player.PortName()); }))
      << "vemo did not open the first port, " << player.PortName() << "\n" << RunCommand("jack_lsp -c 2>&1");
  ASSERT_NE(RunCommand("jack_lsp 2>/dev/null").find(std::string(kOwnPort) + "\n"), std::string::npos)
      << "vemo offers no port of its own\n" << RunCommand("jack_lsp 2>&1");

  // The port list has the focus when the window does; "v" chooses "vemo", the last entry.
  const ScreenRect place = desktop.RootGeometry(window);
  desktop.Click(place.x + 40, place.y + 30, 1);  // on "Midi输入端口："
  ASSERT_TRUE(desktop.WaitForFocus(window, 5s)) << "vemo's window did not take the focus";
  desktop.Type("v");
  ASSERT_TRUE(WaitFor(5s, [&] { return !JackPortConnected(player.PortName()); }))
      << "vemo did not switch away from " << player.PortName() << "\n" << RunCommand("jack_lsp -c 2>&1") << vemo_.Log();

  // The player connects itself to vemo's own port.
  RunCommand(("jack_connect " + player.PortName() + " " + kOwnPort + " 2>&1").c_str());
  ASSERT_TRUE(JackPortConnected(player.PortName(), kOwnPort)) << RunCommand("jack_lsp -c 2>&1");

  X11KeyRecorder recorder(nullptr, 40, 40);
  ASSERT_TRUE(recorder.Focus(5s)) << "the recorder window did not get the focus";
  player.SendOne({0x90, 0x43, 100});
  ASSERT_TRUE(recorder.WaitForKeys(1, 5s)) << recorder.Text() << vemo_.Log();
  player.SendOne({0x80, 0x43, 0});
  ASSERT_TRUE(recorder.WaitForKeys(2, 5s)) << recorder.Text() << vemo_.Log();
  recorder.Listen(200ms);  // nothing comes twice
  EXPECT_EQ(recorder.Text(), "+a -a");
  EXPECT_FALSE(AnyKeyDown());
}


// With no port but its own (a JACK server and nothing else), vemo's own port is the one open at
// start: a player that connects itself to vemo:in types. So does the next player, after the
// first has gone.
TEST_F(OwnPortEndToEnd, WithNoOtherPortPlayersConnectedToVemosOwnPortType) {
  XDesktop desktop;  // throws without an X server: the test fails
  ASSERT_EQ(RunCommand("jack_lsp -t 2>/dev/null").find("midi"), std::string::npos)
      << "the test needs a JACK server without MIDI ports\n" << RunCommand("jack_lsp -t 2>&1");
  vemo_.Start();
  ASSERT_NE(desktop.WaitForTopLevel("VEMO", 15s), 0u) << "vemo's window did not appear\n" << vemo_.Log();
  ASSERT_TRUE(WaitFor(10s, [] { return RunCommand("jack_lsp 2>/dev/null").find(std::string(kOwnPort) + "\n") != std::string::npos; }))
      << "vemo offers no port of its own\n" << RunCommand("jack_lsp 2>&1");
  X11KeyRecorder recorder(nullptr, 40, 40);
  ASSERT_TRUE(recorder.Focus(5s)) << "the recorder window did not get the focus";

  std::string expected;
  std::size_t keys = 0;
  for (const char* name : {"e2e-player", "e2e-player-2"}) {
    SCOPED_TRACE(name);
    JackMidiSender player(name, "out");
    RunCommand(("jack_connect " + player.PortName() + " " + kOwnPort + " 2>&1").c_str());
    ASSERT_TRUE(JackPortConnected(player.PortName(), kOwnPort)) << RunCommand("jack_lsp -c 2>&1");
    // What a player sends as soon as it is connected is typed.
    player.SendOne({0x90, 0x43, 100});
    player.SendOne({0x80, 0x43, 0});
    expected += expected.empty() ? "+a -a" : " +a -a";
    keys += 2;
    EXPECT_TRUE(recorder.WaitForKeys(keys, 5s)) << recorder.Text() << vemo_.Log();
    recorder.Listen(200ms);  // nothing comes twice
    EXPECT_EQ(recorder.Text(), expected) << RunCommand("jack_lsp -c 2>&1");
  }
  EXPECT_FALSE(AnyKeyDown());
}

}  // namespace
}  // namespace vemo::test
