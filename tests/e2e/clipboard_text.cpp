// SPDX-License-Identifier: GPL-3.0-or-later
#include "clipboard_text.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "e2e_helpers.h"

namespace vemo::test {

ClipboardText::ClipboardText(const std::string& utf8)
    : path_("/tmp/vemo-clipboard-" + std::to_string(getpid()) + ".txt") {
  {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    if (!file) throw std::runtime_error("cannot write " + path_);
  }
  try {
    // -quiet keeps it in the foreground: the PID is the one serving.
    xclip_.Start({"xclip", "-quiet", "-selection", "clipboard", "-i", path_});
  } catch (const std::runtime_error& error) {
    unlink(path_.c_str());
    throw std::runtime_error(std::string(error.what()) + " (scripts/deps installs it)");
  }
  const bool serving = WaitFor(std::chrono::seconds(10), [] {
    return RunCommand("xclip -o -selection clipboard -t TARGETS 2>/dev/null").find("UTF8_STRING") != std::string::npos;
  });
  if (!serving) {
    Stop();
    throw std::runtime_error("xclip does not serve the clipboard");
  }
}

ClipboardText::~ClipboardText() { Stop(); }

void ClipboardText::Stop() {
  xclip_.Stop();
  unlink(path_.c_str());
}

}  // namespace vemo::test
