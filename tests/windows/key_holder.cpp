// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_key_holder: stands in for vemo.exe in the key guard's tests, with its guard and its
// SendInput key output but without Qt.
//   vemo_key_holder FOLDER [+VK | -VK]...   starts the guard with its record in FOLDER (its own
//       watcher is this program again), presses (+) and releases (-) the virtual keys given in
//       hexadecimal, prints "held WATCHER_PID" and waits for its stdin to close; then it
//       releases what it still holds and ends cleanly, as vemo does.
//   vemo_key_holder --state VK...           prints "VK down" or "VK up" for each key.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys/send_input_key_output.h"
#include "platform/keys/windows_key_guard.h"

int main(int argc, char** argv) {
  vemo::WindowsKeyGuard::RunIfWatcher();  // the watcher runs here and never returns
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "--state") == 0) {
    for (int i = 2; i < argc; ++i) {
      const int key = static_cast<int>(std::strtoul(argv[i], nullptr, 16));
      std::printf("%02x %s\n", key, (GetAsyncKeyState(key) & 0x8000) != 0 ? "down" : "up");
    }
    return 0;
  }
  if (argc < 2) return 2;

  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  vemo::Result started;
  const std::unique_ptr<vemo::WindowsKeyGuard> guard =
      vemo::WindowsKeyGuard::Start(std::wstring(folder.begin(), folder.end()), &started);
  if (!guard) {
    std::printf("no guard: %s\n", started.Reason().c_str());
    return 3;
  }
  vemo::SendInputKeyOutput output(&::SendInput, guard.get());
  std::vector<vemo::VirtualKey> down;
  for (int i = 2; i < argc; ++i) {
    const auto key = static_cast<vemo::VirtualKey>(std::strtoul(argv[i] + 1, nullptr, 16));
    const bool press = argv[i][0] == '+';
    if (!output.Send(key, press ? vemo::KeyAction::Press : vemo::KeyAction::Release)) {
      std::printf("not sent: %s\n", output.LastError().c_str());
      return 4;
    }
    std::erase(down, key);
    if (press) down.push_back(key);
  }
  std::printf("held %lu\n", static_cast<unsigned long>(guard->WatcherId()));

  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  for (auto key = down.rbegin(); key != down.rend(); ++key) output.Send(*key, vemo::KeyAction::Release);
  return 0;
}
