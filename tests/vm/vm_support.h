// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for tests that run inside the test VM (scripts/vm-run): a real kernel with the ALSA
// sequencer, snd-virmidi and uinput. Outside it they skip.

#include <libevdev/libevdev.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vemo::test {

// True inside the test VM (VEMO_VM=1, set by its init).
bool InVm();
#define VEMO_SKIP_UNLESS_IN_VM() \
  if (!::vemo::test::InVm()) GTEST_SKIP() << "needs the test VM (scripts/test-vm)"

// Loads or unloads one of the guest's kernel modules ("snd-virmidi", "uinput"), as
// plugging or unplugging a device would. Returns an error text, empty on success.
std::string LoadModule(const std::string& name, const std::string& parameters = "");
std::string UnloadModule(const std::string& name);

// The virtual raw MIDI card unplugged: its driver let go of it (as when a USB device is pulled
// out, whoever uses it) and the module unloaded. Plugged in: the module loaded again, with
// `parameters` ("index=30": card 30, whose sequencer clients get numbers handed out in order,
// like user clients, so that a client started meanwhile takes the old number).
bool UnplugVirmidi();
std::string PlugVirmidi(const std::string& parameters = "");

// Waits up to `timeout` for `condition`, polling every 20 ms.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// One input device read through libevdev (/dev/input/eventN), found by its name.
class EvdevReader {
 public:
  // The virtual raw MIDI card unplugged: its driver let go of it (as when a USB device is pulled
// out, whoever uses it) and the module unloaded. Plugged in: the module loaded again, with
// `parameters` ("index=30": card 30, whose sequencer clients get numbers handed out in order,
// like user clients, so that a client started meanwhile takes the old number).
bool UnplugVirmidi();
std::string PlugVirmidi(const std::string& parameters = "");

// Waits up to `timeout` for a device named `name` to appear; Open() false when none did.
  bool Open(const std::string& name, std::chrono::milliseconds timeout);
  ~EvdevReader();

  struct KeyEvent {
    unsigned code = 0;
    int value = 0;  // 1 down, 0 up, 2 repeat
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
  };
  // The next EV_KEY event within `timeout`; nullopt on time-out or when the device is gone
  // (Gone() then says so).
  std::optional<KeyEvent> NextKey(std::chrono::milliseconds timeout);
  // Every EV_KEY event that arrives until `quiet` passes with none.
  std::vector<KeyEvent> KeysUntilQuiet(std::chrono::milliseconds quiet);
  bool Gone() const { return gone_; }
  libevdev* Device() const { return device_; }
  std::string Path() const { return path_; }

 private:
  int fd_ = -1;
  libevdev* device_ = nullptr;
  bool gone_ = false;
  std::string path_;
};

// Runs `body` in a child process as the unprivileged user "nobody" (uid and gid 65534) and
// returns its exit code (-1 when it did not end within `timeout`; it is killed then).
int RunAsNobody(const std::function<int()>& body, std::chrono::milliseconds timeout);

}  // namespace vemo::test
