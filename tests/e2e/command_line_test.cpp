// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program's command line: --help and --version print and exit 0 without a
// display; one file name starts vemo with it; anything else is an error with a short usage
// message (exit status 2).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e_helpers.h"
#include "vemo_process.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;

constexpr char kUsage[] = "用法：vemo [--help | --version | MIDI文件]";

TEST(CommandLine, HelpAndVersionPrintAndExitAndAnythingElseIsAnError) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string printed;  // part of what vemo writes
  };
  const Case cases[] = {
      {{"--version"}, 0, "vemo " VEMO_PROJECT_VERSION "\n"},
      {{"--help"}, 0, kUsage},
      {{"-h"}, 0, "--version  显示版本后退出"},
      {{"--bogus"}, 2, "vemo：无法识别的参数“--bogus”\n" + std::string(kUsage)},
      {{"song.mid", "other.mid"}, 2, "“song.mid”"},
      {{"--version", "extra"}, 2, "“extra”"},
      {{"--help", "--version"}, 2, "“--version”"},
      {{""}, 2, "“”"},
      {{"-session"}, 2, "“-session”"},
      {{"-session", "1a2b", "more"}, 2, "“more”"},
      // What a session manager passes is Qt's: vemo starts, here to find no display.
      {{"-session", "1a2b"}, 1, "vemo: cannot open the display"},
      // A file to play: vemo starts with it.
      {{"song.mid"}, 1, "vemo: cannot open the display"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " '" + argument + "'";
    SCOPED_TRACE("vemo" + shown);
    VemoProcess vemo(VEMO_EXECUTABLE);
    vemo.Start({"DISPLAY", "WAYLAND_DISPLAY"}, c.arguments);
    const std::optional<int> status = vemo.WaitForExit(15s);
    EXPECT_TRUE(ExitedWith(status, c.status)) << ExitDescription(status) << "\n" << vemo.Log();
    EXPECT_NE(vemo.Log().find(c.printed), std::string::npos) << vemo.Log();
    if (c.status == 2) {
      EXPECT_NE(vemo.Log().find(kUsage), std::string::npos) << vemo.Log();
    }
  }
}

}  // namespace
}  // namespace vemo::test
