// SPDX-License-Identifier: GPL-3.0-or-later
#include "wayland_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "vm_support.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds a headless sway session that takes real input devices, and steers it through swaymsg. The
// constructor starts udevd, then seatd, then sway with Xwayland, waits for each before it goes on,
// and throws when one does not come up. The socket names found on the way serve both the swaymsg
// calls and the environment given to clients. Later calls poll sway's JSON until a device, window
// or layout appears in it. The destructor stops the processes in reverse order.
constexpr uid_t kNobody = 65534;
constexpr char kPath[] = "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Inside single quotes the shell leaves everything alone but the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The entries of `dir` whose names start with `prefix` (sockets, lock files excluded).
std::set<std::string> Entries(const std::string& dir, const std::string& prefix) {
  std::set<std::string> names;
  // A directory that does not exist yet counts as empty, so callers can poll for its entries.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && !name.ends_with(".lock")) names.insert(entry.path().string());
  }
  return names;
}

// Whether `json` has "key": "value" (swaymsg -r prints sway's JSON as it is).
bool HasString(const std::string& json, const std::string& key, const std::string& value) {
  // A text search, not a parser: it looks at each place where the key occurs, at any depth. The
  // closing quote is compared too, so "vemo" does not match "vemo2"; a value that JSON would
  // escape must be passed in its escaped form.
  const std::string name = "\"" + key + "\":";
  for (auto at = json.find(name); at != std::string::npos; at = json.find(name, at + 1)) {
    auto start = json.find_first_not_of(' ', at + name.size());
    if (start != std::string::npos && json.compare(start, value.size() + 2, "\"" + value + "\"") == 0) return true;
  }
  return false;
}

// WaitUntil for conditions that start a process: polled twice a second, not fifty times.
bool Poll(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        if (condition()) return true;
        std::this_thread::sleep_for(500ms);
        return false;
      },
      timeout);
}

// Run as the session's user: Xwayland lets in only that user, as a desktop's X server does;
// the tests and vemo run as root. Waits until the server answers.
bool LetRootIn(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  // Xlib's structures take char*, not const char*, hence the arrays. The lengths leave out the
  // final NUL: 9 for "localuser", 4 for "root".
  char type[] = "localuser";
  char user[] = "root";
  XServerInterpretedAddress address{};
  address.type = type;
  address.typelength = sizeof type - 1;
  address.value = user;
  address.valuelength = sizeof user - 1;
  XHostAddress host{};
  host.family = FamilyServerInterpreted;
  host.length = sizeof address;
  host.address = reinterpret_cast<char*>(&address);
  XAddHost(connection, &host);
  // Returns once the server has handled the request, so root is let in before the caller goes on.
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

void MakePrivateDir(const std::string& path, uid_t owner) {
  // Clears what an earlier session left: an old socket here would be taken for the new sway's.
  fs::remove_all(path);
  fs::create_directories(path);
  // A runtime directory must belong to its user and be closed to all others.
  if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make " + path + " private");
  }
}

}  // namespace

namespace {

ChildProcess::Options LoggedOptions(const std::vector<std::string>& environment, const std::string& logPath) {
  ChildProcess::Options options;
  options.environment = environment;
  options.emptyEnvironment = true;
  options.output = logPath;
  return options;
}

}  // namespace

// LoggedOptions reads logPath_, so that member must be declared before process_: members are
// initialised in the order of their declaration, not of this list.
LoggedProcess::LoggedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             std::string logPath)
    : logPath_(std::move(logPath)), process_(argv, LoggedOptions(environment, logPath_)) {}

std::string LoggedProcess::Log() const { return ReadFile(logPath_); }

CommandResult RunCommand(const std::string& command, std::chrono::seconds timeout) {
  // The command is one quoted argument of sh, so pipes and && in it run under the time limit as
  // well. After the limit it gets SIGTERM, and SIGKILL 5 s later. The redirection is outside the
  // quotes and catches messages of timeout too.
  const std::string bounded =
      "timeout -k 5 " + std::to_string(timeout.count()) + " sh -c " + ShellQuoted(command) + " 2>&1";
  CommandResult result;
  FILE* pipe = popen(bounded.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
  const int status = pclose(pipe);
  // A command that ran out of time is not ok either, as timeout then exits with a nonzero status.
  result.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

WaylandDesktop::WaylandDesktop(const std::string& udevRule)
    : runtimeDir_("/tmp/vemo-sway-runtime"), clientRuntimeDir_("/tmp/vemo-wayland-client-runtime") {
  // udev: libinput takes only devices that udev has described (ID_INPUT_KEYBOARD=1). It refuses
  // to work in a chroot unless told to.
  fs::create_directories("/run/udev/rules.d");
  fs::copy_file(udevRule, "/run/udev/rules.d/" + fs::path(udevRule).filename().string(),
                fs::copy_options::overwrite_existing);
  udevd_ = std::make_unique<LoggedProcess>(
      std::vector<std::string>{"/lib/systemd/systemd-udevd"},
      std::vector<std::string>{kPath, "SYSTEMD_IGNORE_CHROOT=1"}, "/tmp/vemo-udevd.log");
  if (!WaitUntil([] { return fs::exists("/run/udev/control"); }, 60s)) {
    throw std::runtime_error("udevd did not start\n" + udevd_->Log());
  }
  // Devices made before udevd started are announced again by the trigger; settle waits until their
  // events are handled.
  if (!RunCommand("udevadm trigger --action=add && udevadm settle --timeout=60", 90s).ok) {
    throw std::runtime_error("udev did not describe the devices\n" + udevd_->Log());
  }

  // seatd hands the compositor, running as nobody, the input devices.
  fs::remove("/run/seatd.sock");
  seatd_ = std::make_unique<LoggedProcess>(std::vector<std::string>{"seatd", "-u", "nobody"},
                                          std::vector<std::string>{kPath}, "/tmp/vemo-seatd.log");
  // The old socket was removed above, so one found now was made by this seatd.
  if (!WaitUntil([] { return fs::exists("/run/seatd.sock"); }, 60s)) {
    throw std::runtime_error("seatd did not start\n" + seatd_->Log());
  }

  // Two directories, as sway runs as nobody and its clients as root; each user needs one of its
  // own.
  MakePrivateDir(runtimeDir_, kNobody);
  MakePrivateDir(clientRuntimeDir_, 0);
  const std::string config = runtimeDir_ + "/config";
  // The temporary stream closes at the end of the statement, so the file is complete before sway
  // reads it. "force" starts Xwayland at once rather than at the first X client, and the wait for
  // its socket below relies on that.
  std::ofstream(config) << "xwayland force\n"
                           "output HEADLESS-1 resolution 1024x768\n"
                           "input type:keyboard xkb_layout " + layout_ + "\n";
  chown(config.c_str(), kNobody, kNobody);
  // Xwayland picks a free display number itself; it is found afterwards as the socket that was not
  // there before.
  const auto xSocketsBefore = Entries("/tmp/.X11-unix", "X");
  // Sway draws in software to a virtual output and takes its input from libinput.
  // WLR_LIBINPUT_NO_DEVICES lets it start while there is no input device, since a test may create
  // its keyboard later.
  sway_ = std::make_unique<LoggedProcess>(
      std::vector<std::string>{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sway", "-c",
                               config},
      std::vector<std::string>{kPath, "HOME=" + runtimeDir_, "XDG_RUNTIME_DIR=" + runtimeDir_, "LANG=C.UTF-8",
                               "LIBSEAT_BACKEND=seatd", "WLR_RENDERER=pixman", "WLR_BACKENDS=headless,libinput",
                               "WLR_LIBINPUT_NO_DEVICES=1"},
      "/tmp/vemo-sway.log");
  const bool up = WaitUntil(
      [&] {
        const auto wayland = Entries(runtimeDir_, "wayland-");
        const auto ipc = Entries(runtimeDir_, "sway-ipc.");
        // Also ends the wait when sway has exited. waylandSocket_ is still empty then, and the
        // check below reports it without using up the 120 s.
        if (wayland.empty() || ipc.empty()) return !sway_->Running();
        waylandSocket_ = *wayland.begin();
        swaySocket_ = *ipc.begin();
        return true;
      },
      120s);
  if (!up || waylandSocket_.empty()) throw std::runtime_error("sway did not start\n" + Log());
  // The socket file can exist before sway handles requests, so one is tried.
  if (!Poll([&] { return Swaymsg("-t get_version").ok; }, 60s)) {
    throw std::runtime_error("sway does not answer\n" + Log());
  }
  WaitUntil([&] { return Entries("/tmp/.X11-unix", "X").size() > xSocketsBefore.size(); }, 60s);
  for (const auto& socket : Entries("/tmp/.X11-unix", "X")) {
    // The socket X1 gives the display ":1".
    if (!xSocketsBefore.contains(socket)) xDisplay_ = ":" + fs::path(socket).filename().string().substr(1);
  }
  if (xDisplay_.empty()) throw std::runtime_error("Xwayland made no X socket\n" + Log());
  // In a child process, because only nobody is admitted so far and this process has to stay root.
  if (RunAsNobody([&] { return LetRootIn(xDisplay_) ? 0 : 1; }, 120s) != 0) {
    throw std::runtime_error("Xwayland does not answer on " + xDisplay_ + "\n" + Log());
  }
}

WaylandDesktop::~WaylandDesktop() {
  // Sway goes first, while the seatd that gave it its devices still runs.
  sway_.reset();  // Xwayland ends with it
  seatd_.reset();
  udevd_.reset();
}

std::vector<std::string> WaylandDesktop::ClientEnvironment() const {
  // WAYLAND_DISPLAY holds the full path of the socket. A bare name would be looked up in
  // XDG_RUNTIME_DIR, which is the clients' own directory and not sway's.
  return {"WAYLAND_DISPLAY=" + waylandSocket_, "DISPLAY=" + xDisplay_, "XDG_SESSION_TYPE=wayland",
          "XDG_RUNTIME_DIR=" + clientRuntimeDir_};
}

CommandResult WaylandDesktop::Swaymsg(const std::string& arguments) {
  // `arguments` goes to the shell as it is, so callers quote what needs quoting.
  return RunCommand("swaymsg -s " + swaySocket_ + " " + arguments, 30s);
}

bool WaylandDesktop::WaitForInput(const std::string& name, std::chrono::milliseconds timeout) {
  return Poll([&] { return HasString(Swaymsg("-r -t get_inputs").output, "name", name); }, timeout);
}

bool WaylandDesktop::WaitForInputGone(const std::string& name, std::chrono::milliseconds timeout) {
  return Poll([&] { return !HasString(Swaymsg("-r -t get_inputs").output, "name", name); }, timeout);
}

bool WaylandDesktop::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return Poll([&] { return HasString(Swaymsg("-r -t get_tree").output, "name", title); }, timeout);
}

bool WaylandDesktop::Focus(const std::string& title) {
  // The title is a regular expression for sway; ^ and $ keep "vemo" from matching "vemo settings".
  // The quoting carries brackets, quotes and spaces through the shell.
  return Swaymsg(ShellQuoted("[title=\"^" + title + "$\"]") + " focus").ok;
}

CommandResult WaylandDesktop::SetLayout(const std::string& layout) {
  // layout_ is the last layout seen to be active, at first the one written to the config, so
  // asking for it again needs no wait.
  if (layout == layout_) return {true, {}};
  // Under emulation sway may take longer to apply a keymap than swaymsg waits for its answer
  // (3 s): the keyboards say when it is done.
  static const std::map<std::string, std::string> kNames{{"us", "English (US)"}, {"fr", "French"}, {"de", "German"}};
  // Sway reports a layout by its description, "German" for "de", so a layout without an entry here
  // could not be confirmed and is refused before anything changes.
  const auto name = kNames.find(layout);
  if (name == kNames.end()) return {false, "no name known for layout " + layout};
  CommandResult result = Swaymsg("input type:keyboard xkb_layout " + layout);
  // Replaces swaymsg's own verdict: a late answer is no failure if a keyboard reports the new
  // layout within 60 s.
  result.ok = Poll([&] { return HasString(Swaymsg("-r -t get_inputs").output, "xkb_active_layout_name", name->second); },
                   60s);
  if (result.ok) layout_ = layout;
  return result;
}

// Empty before sway is started and after it is stopped.
std::string WaylandDesktop::Log() const { return sway_ ? sway_->Log() : std::string(); }

}  // namespace vemo::test
