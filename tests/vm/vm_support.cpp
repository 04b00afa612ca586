// SPDX-License-Identifier: GPL-3.0-or-later
#include "vm_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <grp.h>

namespace vemo::test {

// Loads and unloads kernel modules by direct system calls, reads one input device through
// libevdev, and runs a function under an unprivileged uid. WaitUntil does the timing for both the
// device search and the wait for a child process. A reader has to be opened before it can deliver
// keys. KeysUntilQuiet then drains it through NextKey, and once the device is gone the reader
// returns nothing more.
bool InVm() {
  const char* flag = std::getenv("VEMO_VM");
  return flag != nullptr && std::string(flag) == "1";
}

std::string LoadModule(const std::string& name, const std::string& parameters) {
  const char* dir = std::getenv("VEMO_VM_MODULES");
  const std::string path = std::string(dir != nullptr ? dir : "/run/vemo-vm/modules") + "/" + name + ".ko";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  const long result = syscall(SYS_finit_module, fd, parameters.c_str(), 0);
  // Kept before close(), which may overwrite errno.
  const int error = errno;
  ::close(fd);
  // EEXIST counts as success: the module is loaded already, though `parameters` then have no
  // effect on it.
  if (result != 0 && error != EEXIST) return "loading " + name + ": " + std::strerror(error);
  return {};
}

std::string UnloadModule(const std::string& name) {
  std::string kernelName = name;
  // The kernel lists modules with underscores whatever the file is called: "snd-virmidi" is
  // deleted as "snd_virmidi".
  for (char& c : kernelName) c = c == '-' ? '_' : c;
  // A module still in use (a device node held open) refuses; retry for a while.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NONBLOCK makes a busy module fail at once instead of blocking; 100 tries 50 ms apart give
    // it about 5 s. ENOENT means it is not loaded, which is the result wanted.
    if (syscall(SYS_delete_module, kernelName.c_str(), O_NONBLOCK) == 0 || errno == ENOENT) return {};
    if (errno != EAGAIN && errno != EBUSY && errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "unloading " + name + ": " + std::strerror(errno);
}

bool UnplugVirmidi() {
  std::ofstream("/sys/bus/platform/drivers/snd_virmidi/unbind") << "snd_virmidi.0" << std::flush;
  return UnloadModule("snd-virmidi").empty();
}

std::string PlugVirmidi(const std::string& parameters) { return LoadModule("snd-virmidi", parameters); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the condition runs at least once even with a zero timeout.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool EvdevReader::Open(const std::string& name, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // A missing /dev/input gives an empty walk, not an exception, and the search is tried
        // again until the timeout.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input", ignored)) {
          const std::string path = entry.path().string();
          if (path.find("/event") == std::string::npos) continue;
          const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) continue;
          libevdev* device = nullptr;
          if (libevdev_new_from_fd(fd, &device) == 0 && name == libevdev_get_name(device)) {
            // The reader owns the descriptor and the libevdev handle from here on; those of other
            // devices are released below.
            fd_ = fd;
            device_ = device;
            path_ = path;
            return true;
          }
          if (device != nullptr) libevdev_free(device);
          ::close(fd);
        }
        return false;
      },
      timeout);
}

EvdevReader::~EvdevReader() {
  if (device_ != nullptr) libevdev_free(device_);
  if (fd_ >= 0) ::close(fd_);
}

std::optional<EvdevReader::KeyEvent> EvdevReader::NextKey(std::chrono::milliseconds timeout) {
  if (device_ == nullptr || gone_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    input_event event{};
    const int status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (status == LIBEVDEV_READ_STATUS_SUCCESS || status == LIBEVDEV_READ_STATUS_SYNC) {
      // Other events, such as the EV_SYN after each key, are passed over without looking at the
      // clock.
      if (event.type == EV_KEY) return KeyEvent{event.code, event.value};
      continue;
    }
    if (status == -ENODEV) {
      gone_ = true;
      return std::nullopt;
    }
    // Reached only when no event could be read, so keys already queued are returned even after the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds{fd_, POLLIN, 0};
    ::poll(&fds, 1, static_cast<int>(left.count()));
  }
}

std::vector<EvdevReader::KeyEvent> EvdevReader::KeysUntilQuiet(std::chrono::milliseconds quiet) {
  // Each key starts the quiet time afresh, so the whole call can last much longer than `quiet`.
  std::vector<KeyEvent> keys;
  while (auto key = NextKey(quiet)) keys.push_back(*key);
  return keys;
}

int RunAsNobody(const std::function<int()>& body, std::chrono::milliseconds timeout) {
  const pid_t child = fork();
  if (child == 0) {
    // The uid goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process.
    _exit(body());
  }
  if (child < 0) return -1;
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, timeout);
  if (!ended) {
    kill(child, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    waitpid(child, &status, 0);
    return -1;
  }
  // A death by signal is told apart by adding 128: SIGSEGV (11) gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vemo::test
