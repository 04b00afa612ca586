// SPDX-License-Identifier: GPL-3.0-or-later
// The compositor's keymap as the uinput output reads it, from a headless sway of the test's
// own. Its seat has no keyboard until the test plugs in a virtual one (the virtual keyboard
// protocol, whose client gives the keymap): as vemo's own uinput keyboard is the first keyboard
// of a compositor with none. A new keymap, from that client or from swaymsg, is taken in
// without asking.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys/keyboard_layout_source.h"
#include "platform/keys/wayland_keyboard_layout.h"

extern char** environ;

namespace vemo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// --- the virtual keyboard protocol (wlroots' virtual-keyboard-unstable-v1), requests only ---

const wl_interface* const kNoTypes[4] = {};
const wl_message kVirtualKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kVirtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, kVirtualKeyboardRequests, 0, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualKeyboardInterface};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kCreateTypes}};
const wl_interface kManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};

std::string KeymapText(const char* layout) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{nullptr, "pc105", layout, nullptr, nullptr};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::string text;
  if (keymap != nullptr) {
    char* string = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    text = string;
    std::free(string);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}

// A client that plugs a keyboard with a layout of its choosing into the compositor's seat.
class VirtualKeyboardClient {
 public:
  explicit VirtualKeyboardClient(const std::string& socket) : display_(wl_display_connect(socket.c_str())) {
    if (display_ == nullptr) return;
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
  }
  ~VirtualKeyboardClient() {
    if (keyboard_ != nullptr) wl_proxy_marshal_flags(keyboard_, 3, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (manager_ != nullptr) wl_proxy_destroy(manager_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }
  bool ok() const { return display_ != nullptr && seat_ != nullptr && manager_ != nullptr; }

  // Plugs the keyboard in, or gives it a new keymap.
  bool SetLayout(const char* layout) {
    const std::string text = KeymapText(layout);
    if (text.empty()) return false;
    if (keyboard_ == nullptr) {
      keyboard_ = wl_proxy_marshal_flags(manager_, 0, &kVirtualKeyboardInterface, 1, 0, seat_, nullptr);
    }
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
    if (written) {
      wl_proxy_marshal_flags(keyboard_, 0, nullptr, 1, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                             static_cast<std::uint32_t>(text.size() + 1));
    }
    if (fd >= 0) close(fd);
    return written && wl_display_roundtrip(display_) >= 0;
  }

 private:
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* self = static_cast<VirtualKeyboardClient*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kManagerInterface.name) == 0) {
      self->manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
    }
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};

  wl_display* display_;
  wl_seat* seat_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* keyboard_ = nullptr;
};

// sway on the headless backend, no input devices, in a runtime folder of its own. sway will not
// run as root: then it runs as nobody.
class HeadlessSway {
 public:
  HeadlessSway() {
    char folder[] = "/tmp/vemo-sway-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const bool root = geteuid() == 0;
    if (root && chown(folder, 65534, 65534) != 0) return;  // nobody, nogroup
    std::ofstream(folder_ / "config") << "xwayland disable\n";
    chmod((folder_ / "config").c_str(), 0644);

    std::vector<std::string> args;
    if (root) args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    for (const char* arg : {"sway", "-c"}) args.emplace_back(arg);
    args.push_back((folder_ / "config").string());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder_.string(), "WLR_BACKENDS=headless",
                                            "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (folder_ / "sway.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; i < 200 && pid_ > 0 && socket_.empty(); ++i) {  // 10 s
      std::this_thread::sleep_for(50ms);
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) socket_ = entry.path();
      }
    }
  }
  ~HeadlessSway() {
    Stop();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {  // 5 s, then for good
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The socket's full path: a client needs no XDG_RUNTIME_DIR then.
  const std::string& Socket() const { return socket_; }
  // Runs a sway command through swaymsg, as the user would; true when sway took it.
  bool Command(const std::string& command) const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (!entry.path().filename().string().starts_with("sway-ipc.")) continue;
      const std::string line = "swaymsg -s '" + entry.path().string() + "' " + command + " >/dev/null";
      return std::system(line.c_str()) == 0;
    }
    return false;
  }
  std::string Log() const {
    std::ifstream file(folder_ / "sway.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  std::string socket_;
};

bool Eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 250; ++i) {  // 5 s
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

int CodeOf(WaylandKeyboardLayout& source, VirtualKey key) {
  const KeyPositions* positions = source.Current();
  return positions != nullptr ? positions->EvdevCodeOf(key) : -1;
}

TEST(WaylandKeyboardLayout, TakesTheKeymapOfTheFirstKeyboardAndEachNewOne) {
  HeadlessSway sway;
  ASSERT_FALSE(sway.Socket().empty()) << sway.Log();
  const auto source = WaylandKeyboardLayout::Open(sway.Socket());
  ASSERT_NE(source, nullptr) << sway.Log();
  EXPECT_EQ(source->Current(), nullptr);  // no keyboard, no keymap: the next source answers

  VirtualKeyboardClient keyboard(sway.Socket());
  ASSERT_TRUE(keyboard.ok()) << "no seat or virtual keyboard manager\n" << sway.Log();
  ASSERT_TRUE(keyboard.SetLayout("fr"));
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'A') == KEY_Q; })) << CodeOf(*source, 'A');
  EXPECT_EQ(CodeOf(*source, 'M'), KEY_SEMICOLON);
  EXPECT_EQ(CodeOf(*source, 0x20), KEY_SPACE);

  ASSERT_TRUE(keyboard.SetLayout("de"));
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'Z') == KEY_Y; })) << CodeOf(*source, 'Z');
  EXPECT_EQ(CodeOf(*source, 'A'), KEY_A);

  // The user sets another layout in the compositor while vemo runs.
  ASSERT_TRUE(sway.Command("input type:keyboard xkb_layout fr")) << sway.Log();
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'A') == KEY_Q; })) << CodeOf(*source, 'A');

  // A source opened while a keyboard is there has its keymap at once.
  const auto later = WaylandKeyboardLayout::Open(sway.Socket());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(CodeOf(*later, 'A'), KEY_Q);

  // As vemo finds it in a Wayland session, with no X server to ask.
  {
    const auto saved = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    const std::optional<std::string> display = saved("DISPLAY"), wayland = saved("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", sway.Socket().c_str(), 1);
    KeyboardLayoutChain session(OpenSessionKeyboardLayouts());
    EXPECT_EQ(session.Current().EvdevCodeOf('A'), KEY_Q);
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
  }

  // The compositor gone: the last keymap stays.
  sway.Stop();
  EXPECT_EQ(CodeOf(*source, 'A'), KEY_Q);
  EXPECT_EQ(CodeOf(*source, 'A'), KEY_Q);
}

TEST(WaylandKeyboardLayout, NoCompositorIsNoSource) {
  EXPECT_EQ(WaylandKeyboardLayout::Open("/nonexistent-vemo-test/wayland-0"), nullptr);
}

}  // namespace
}  // namespace vemo
