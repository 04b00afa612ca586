// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program in a Wayland session: a headless sway of the test's own with XWayland,
// a native Wayland window beside vemo's (wev), MIDI from a JACK port of the test. With no
// uinput here vemo types through XTest into XWayland, and an XInput2 recorder on XWayland's
// root sees every key it presses, wherever the focus is. vemo's window runs once on Wayland
// itself (Qt's own choice in a Wayland session) and once on XWayland.
// Run under scripts/with-test-servers (JACK); sway, Xwayland and wev come from scripts/deps.

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "vemo_process.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The user sway runs as: itself refuses to run as root.
struct SessionUser {
  uid_t uid = getuid();
  gid_t gid = getgid();
  bool other = false;  // true: root, and sway runs as "nobody"
};

SessionUser SwayUser() {
  SessionUser user;
  if (user.uid != 0) return user;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user nobody to run sway as");
  return {nobody->pw_uid, nobody->pw_gid, true};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A private folder of mode 0700 owned by `uid`, removed with the object.
class PrivateFolder {
 public:
  explicit PrivateFolder(uid_t uid, gid_t gid) {
    std::string pattern = (fs::temp_directory_path() / "vemo-wayland-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (chown(path_.c_str(), uid, gid) != 0) throw std::runtime_error("chown failed on " + path_.string());
  }
  ~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// sway, headless, with XWayland, in a runtime folder of its own; stopped by its PID.
class HeadlessSway {
 public:
  HeadlessSway() : user_(SwayUser()), runtime_(user_.uid, user_.gid) {
    const fs::path config = runtime_.path() / "config";
    // Windows that ask to be activated with a valid token get the focus (sway's default only
    // marks them urgent); the display of XWayland is written where the test reads it.
    std::ofstream(config) << "xwayland enable\n"
                             "focus_on_window_activation focus\n"
                             "exec printenv DISPLAY > " << (runtime_.path() / "display.tmp").string()
                          << " && mv " << (runtime_.path() / "display.tmp").string() << ' '
                          << (runtime_.path() / "display").string() << "\n";
    std::vector<std::string> arguments;
    std::string executable = "/usr/bin/sway";
    if (user_.other) {
      executable = "/usr/bin/setpriv";
      arguments = {"--reuid=" + std::to_string(user_.uid), "--regid=" + std::to_string(user_.gid),
                   "--clear-groups", "/usr/bin/sway"};
    }
    arguments.insert(arguments.end(), {"-c", config.string()});
    sway_ = std::make_unique<VemoProcess>(executable);
    sway_->Start({"XDG_RUNTIME_DIR=" + runtime_.path().string(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                 "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY", "HOME=" + runtime_.path().string()},
                arguments);
    if (!WaitFor(20s, [&] { return fs::exists(runtime_.path() / "display") || !sway_->Running(); }) ||
        !sway_->Running()) {
      throw std::runtime_error("sway did not start:\n" + sway_->Log());
    }
    display_ = ReadFile(runtime_.path() / "display");
    while (!display_.empty() && display_.back() == '\n') display_.pop_back();
    for (const auto& entry : fs::directory_iterator(runtime_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("sway-ipc.")) ipc_ = entry.path().string();
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_ = entry.path().string();
    }
    if (display_.empty() || ipc_.empty() || wayland_.empty()) throw std::runtime_error("sway left no sockets:\n" + sway_->Log());
    if (user_.other) GrantXAccess();
  }
  ~HeadlessSway() { sway_->Stop(); }

  const std::string& Display() const { return display_; }
  // The compositor's socket, as an absolute WAYLAND_DISPLAY.
  const std::string& WaylandSocket() const { return wayland_; }
  std::string Log() const { return sway_->Log(); }

  std::string Message(const std::string& arguments) const {
    return RunCommand(("swaymsg -s '" + ipc_ + "' " + arguments + " 2>&1").c_str());
  }
  // The focused window's process, or 0.
  pid_t FocusedPid() const { return static_cast<pid_t>(Find("focused_pid")); }
  // The X window of `pid`'s XWayland window, or 0.
  unsigned long XWindowOf(pid_t pid) const { return static_cast<unsigned long>(Find("xwindow", pid)); }
  bool HasWindow(pid_t pid) const { return Find("has", pid) != 0; }
  bool Focus(pid_t pid, std::chrono::milliseconds timeout) const {
    return WaitFor(timeout, [&] {
      Message("'[pid=" + std::to_string(pid) + "] focus'");
      return FocusedPid() == pid;
    });
  }

 private:
  // Reads sway's window tree with Python's json (python3, from the test packages).
  long Find(const std::string& what, pid_t pid = 0) const {
    const std::string script =
        "import json,sys\n"
        "what,pid=sys.argv[1],int(sys.argv[2])\n"
        "def walk(n):\n"
        "  yield n\n"
        "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): yield from walk(c)\n"
        "views=[n for n in walk(json.load(sys.stdin)) if n.get('pid')]\n"
        "if what=='focused_pid': print(next((n['pid'] for n in views if n['focused']),0))\n"
        "elif what=='xwindow': print(next((n.get('window') or 0 for n in views if n['pid']==pid),0))\n"
        "else: print(int(any(n['pid']==pid for n in views)))\n";
    const std::string out = RunCommand(("swaymsg -s '" + ipc_ + "' -t get_tree 2>/dev/null | python3 -c \"" + script +
                                        "\" " + what + " " + std::to_string(pid))
                                           .c_str());
    return std::strtol(out.c_str(), nullptr, 10);
  }

  // XWayland admits the user sway runs as only: let ours in too, as that user.
  void GrantXAccess() const {
    const pid_t child = fork();
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(user_.gid) != 0 || setuid(user_.uid) != 0) _exit(2);
      ::Display* x = nullptr;
      for (int i = 0; i < 100 && x == nullptr; ++i) {  // XWayland starts at the first client
        x = XOpenDisplay(display_.c_str());
        if (x == nullptr) usleep(100 * 1000);
      }
      if (x == nullptr) _exit(3);
      XServerInterpretedAddress address{};
      char type[] = "localuser";
      char value[] = "root";
      address.type = type;
      address.typelength = sizeof type - 1;
      address.value = value;
      address.valuelength = sizeof value - 1;
      XHostAddress host{FamilyServerInterpreted, sizeof address, reinterpret_cast<char*>(&address)};
      XAddHost(x, &host);
      XSync(x, False);
      XCloseDisplay(x);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("could not let the test into XWayland on " + display_);
    }
  }

  SessionUser user_;
  PrivateFolder runtime_;
  std::unique_ptr<VemoProcess> sway_;
  std::string display_, ipc_, wayland_;
};

// Every key press and release that reaches the X server, XTest's included, whatever has the
// focus: XInput2 raw events on the root window. A key that is already down and comes again
// (auto-repeat) is not recorded.
class RawKeyRecorder {
 public:
  explicit RawKeyRecorder(const std::string& display) {
    for (int i = 0; i < 100 && display_ == nullptr; ++i) {
      display_ = XOpenDisplay(display.c_str());
      if (display_ == nullptr) usleep(100 * 1000);
    }
    if (display_ == nullptr) throw std::runtime_error("cannot open XWayland's display " + display);
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) throw std::runtime_error("no XInput");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
  }
  ~RawKeyRecorder() { XCloseDisplay(display_); }

  // Reads events until `text` ends with `tail`, or the time-out passes.
  bool WaitFor(const std::string& tail, std::chrono::milliseconds timeout) {
    return vemo::test::WaitFor(timeout, [&] {
      Read();
      return text_.size() >= tail.size() && text_.compare(text_.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  void Clear() {
    Read();
    text_.clear();
  }
  // "+a -a +0 ", oldest first.
  const std::string& Text() const { return text_; }

 private:
  void Read() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != GenericEvent || event.xcookie.extension != opcode_ || !XGetEventData(display_, &event.xcookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      const unsigned keycode = static_cast<unsigned>(raw->detail);
      const bool press = event.xcookie.evtype == XI_RawKeyPress;
      if (press != down_.contains(keycode)) {
        if (press) {
          down_.insert(keycode);
        } else {
          down_.erase(keycode);
        }
        const char* name = XKeysymToString(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0));
        text_ += (press ? "+" : "-") + std::string(name != nullptr ? name : "?") + " ";
      }
      XFreeEventData(display_, &event.xcookie);
    }
  }

  ::Display* display_ = nullptr;
  int opcode_ = 0;
  std::set<unsigned> down_;
  std::string text_;
};

// The key map: note 43 types A; notes 30-39 type the digits 0-9, held as barriers (a key
// already down is released even while vemo's window has the focus).
constexpr char kKeyMap[] = "43=a\n30=0\n31=1\n32=2\n33=3\n34=4\n35=5\n36=6\n37=7\n38=8\n39=9\n";
constexpr char kKeyMapInJson[] = "\"43=a\\n30=0\\n31=1\\n32=2\\n33=3\\n34=4\\n35=5\\n36=6\\n37=7\\n38=8\\n39=9\\n\"";

struct Platform {
  const char* name;
  std::vector<std::string> environment;  // for vemo, beside the session's
};

void PrintTo(const Platform& platform, std::ostream* out) { *out << platform.name; }

class WaylandFocus : public ::testing::TestWithParam<Platform> {
 protected:
  void SetUp() override {
    sway_ = std::make_unique<HeadlessSway>();  // throws without sway: the test fails
    recorder_ = std::make_unique<RawKeyRecorder>(sway_->Display());
    vemoRuntime_ = std::make_unique<PrivateFolder>(getuid(), getgid());
    native_.Start({"WAYLAND_DISPLAY=" + sway_->WaylandSocket(), "XDG_RUNTIME_DIR=" + vemoRuntime_->path().string()});
    ASSERT_TRUE(WaitFor(15s, [&] { return sway_->HasWindow(native_.Pid()); }))
        << "wev's window did not appear\n" << native_.Log() << sway_->Log();
    sender_ = std::make_unique<JackMidiSender>("vemo-wayland", "keys");  // throws without JACK

    const fs::path folder = fs::path(vemo_.ConfigHome()) / "vemo";
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json", std::ios::binary)
        << "{\"format\": 1, \"keyMap\": " << kKeyMapInJson << "}";
    vemo_.Start(VemoEnvironment());
    ASSERT_TRUE(WaitFor(20s, [&] { return sway_->HasWindow(vemo_.Pid()); }))
        << "vemo's window did not appear\n" << vemo_.Log() << sway_->Log();
    ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender_->PortName()); }))
        << "vemo did not open " << sender_->PortName() << "\n" << vemo_.Log();
  }

  void TearDown() override {
    vemo_.Stop();
    native_.Stop();
    sender_.reset();
    recorder_.reset();
    sway_.reset();
  }

  // vemo's environment: the session's, and the platform's.
  std::vector<std::string> VemoEnvironment() const {
    std::vector<std::string> environment{"WAYLAND_DISPLAY=" + sway_->WaylandSocket(), "DISPLAY=" + sway_->Display(),
                                         "XDG_RUNTIME_DIR=" + vemoRuntime_->path().string(), "XDG_SESSION_TYPE=wayland",
                                         "XDG_CONFIG_HOME=" + vemo_.ConfigHome()};
    environment.insert(environment.end(), GetParam().environment.begin(), GetParam().environment.end());
    return environment;
  }

  void Note(std::uint8_t status, std::uint8_t note) {
    sender_->SendOne({status, note, static_cast<std::uint8_t>(status == 0x80 ? 0 : 100)});
  }

  std::string Context() { return "keys: " + recorder_->Text() + "\n" + vemo_.Log(); }

  std::unique_ptr<HeadlessSway> sway_;
  std::unique_ptr<RawKeyRecorder> recorder_;
  std::unique_ptr<PrivateFolder> vemoRuntime_;
  VemoProcess native_{"/usr/bin/wev"};
  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<JackMidiSender> sender_;
};

TEST_P(WaylandFocus, PressesGoOutWhileANativeWindowHasTheFocusAndNoneWhileVemosHas) {
  // A native Wayland window in front: every press goes out. The first note may still meet
  // vemo's window in front, as it was when it appeared.
  ASSERT_TRUE(sway_->Focus(native_.Pid(), 5s)) << sway_->Log();
  ASSERT_TRUE(WaitFor(15s, [&] {
    recorder_->Clear();
    Note(0x90, 0x43);
    Note(0x80, 0x43);
    return recorder_->WaitFor("+a -a ", 500ms);
  })) << "no note typed while wev had the focus\n" << Context();
  recorder_->Clear();
  for (std::uint8_t note = 0x30; note <= 0x39; ++note) Note(0x90, note);  // held: the barriers
  ASSERT_TRUE(recorder_->WaitFor("+9 ", 5s)) << Context();
  EXPECT_EQ(recorder_->Text(), "+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 ") << "a press was withheld\n" << Context();

  // vemo's window in front: presses are withheld, releases still go out. Each probe plays A
  // and then lets one held digit go: the release comes after whatever A did. On XWayland vemo
  // asks the X server, which knows at once; on Wayland vemo learns of the focus from the
  // compositor a moment later, so an early probe may still type.
  ASSERT_TRUE(sway_->Focus(vemo_.Pid(), 5s)) << sway_->Log();
  const unsigned long xWindow = sway_->XWindowOf(vemo_.Pid());
  const bool onXWayland = xWindow != 0;
  EXPECT_EQ(onXWayland, std::string(GetParam().name) == "XWayland") << sway_->Message("-t get_tree");
  if (onXWayland) {
    ::Display* x = XOpenDisplay(sway_->Display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(WaitFor(5s, [&] {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(x, &focus, &revert);
      return focus == xWindow;
    })) << "XWayland's focus is not on vemo's window";
    XCloseDisplay(x);
  }
  int withheldFrom = -1;
  for (int digit = 0; digit <= 9; ++digit) {
    recorder_->Clear();
    Note(0x90, 0x43);
    Note(0x80, 0x43);
    Note(0x80, static_cast<std::uint8_t>(0x30 + digit));
    const std::string release = "-" + std::to_string(digit) + " ";
    ASSERT_TRUE(recorder_->WaitFor(release, 5s)) << "a release was withheld\n" << Context();
    const bool withheld = recorder_->Text() == release;
    if (withheld && withheldFrom < 0) withheldFrom = digit;
    if (!withheld) {
      EXPECT_LT(withheldFrom, 0) << "A typed again after it was withheld\n" << Context();
      std::this_thread::sleep_for(500ms);  // paces the probes while vemo learns of the focus
    }
  }
  EXPECT_GE(withheldFrom, 0) << "A was never withheld while vemo's window had the focus\n" << Context();
  RecordProperty("first_withheld_probe", withheldFrom);
  EXPECT_LE(withheldFrom, 8) << "withheld only at the last probe\n" << Context();
  if (onXWayland) {
    EXPECT_EQ(withheldFrom, 0) << Context();
  }

  // Nothing went into vemo's editor: the key map it saves at exit is the one it started with.
  vemo_.Stop();
  const std::string saved = ReadFile(fs::path(vemo_.ConfigHome()) / "vemo" / "settings.json");
  EXPECT_NE(saved.find(kKeyMapInJson), std::string::npos) << saved;
}

// Starting vemo again brings the running one's window forward from behind a Wayland window: on
// Wayland with the xdg-activation token that start got from its launcher (sway honours valid
// ones, and this sway gives them the focus), on XWayland through the window manager.
TEST_P(WaylandFocus, ALaterStartWithItsLaunchersTokenBringsTheWindowForward) {
  ASSERT_TRUE(sway_->Focus(native_.Pid(), 5s)) << sway_->Log();
  std::string token = RunCommand(("WAYLAND_DISPLAY='" + sway_->WaylandSocket() + "' " VEMO_ACTIVATION_TOKEN).c_str());
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_FALSE(token.empty()) << "sway gave no xdg-activation token";

  VemoProcess later(VEMO_EXECUTABLE);
  std::vector<std::string> environment = VemoEnvironment();
  environment.push_back("XDG_ACTIVATION_TOKEN=" + token);
  later.Start(environment);
  const std::optional<int> status = later.WaitForExit(15s);
  ASSERT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << later.Log();
  EXPECT_TRUE(WaitFor(10s, [&] { return sway_->FocusedPid() == vemo_.Pid(); }))
      << "vemo's window did not come forward\n" << vemo_.Log() << sway_->Message("-t get_tree");
}

INSTANTIATE_TEST_SUITE_P(Platforms, WaylandFocus,
                         ::testing::Values(Platform{"Wayland", {"QT_QPA_PLATFORM"}},
                                           Platform{"XWayland", {"QT_QPA_PLATFORM=xcb"}}),
                         [](const auto& platform) { return std::string(platform.param.name); });

}  // namespace
}  // namespace vemo::test
