// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program's command line: --help and --version print and exit 0 without a
// display; one file name starts vemo with it; anything else is an error with a short usage
// message (exit status 2). In Chinese under a Chinese locale, in English under any other.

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
// A Chinese locale, whatever the test's own is (LC_ALL wins over the others).
const std::vector<std::string> kChinese = {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL=zh_CN.UTF-8"};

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
      {{"-session", "1a2b"}, 1, "vemo：无法打开显示（DISPLAY 未设置）"},
      // A file to play: vemo starts with it.
      {{"song.mid"}, 1, "vemo：无法打开显示（DISPLAY 未设置）"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " '" + argument + "'";
    SCOPED_TRACE("vemo" + shown);
    VemoProcess vemo(VEMO_EXECUTABLE);
    vemo.Start(kChinese, c.arguments);
    const std::optional<int> status = vemo.WaitForExit(15s);
    EXPECT_TRUE(ExitedWith(status, c.status)) << ExitDescription(status) << "\n" << vemo.Log();
    EXPECT_NE(vemo.Log().find(c.printed), std::string::npos) << vemo.Log();
    if (c.status == 2) {
      EXPECT_NE(vemo.Log().find(kUsage), std::string::npos) << vemo.Log();
    }
  }
}

TEST(CommandLine, HelpAndErrorsAreInEnglishUnderAnyOtherLocale) {
  const struct {
    std::vector<std::string> locale;
    std::vector<std::string> arguments;
    int status;
    std::string printed;
  } cases[] = {
      {{"LC_ALL", "LC_MESSAGES", "LANG=en_US.UTF-8"},
       {"--help"},
       0,
       "Usage: vemo [--help | --version | MIDI file]\n"
       "Turns MIDI input into keystrokes for the window that has the focus. Without arguments it opens "
       "its window and runs in the system tray.\n"
       "Given a MIDI file, opens it in the player (handing it to the running vemo if there is one).\n"
       "  -h, --help     show this help and exit\n"
       "      --version  show the version and exit\n"},
      {{"LC_ALL=de_DE.UTF-8"},
       {"--bogus"},
       2,
       "vemo: unrecognised argument “--bogus”\nUsage: vemo [--help | --version | MIDI file]\n"},
      {{"LC_ALL", "LC_MESSAGES", "LANG=C.UTF-8"}, {"-h"}, 0, "      --version  show the version and exit\n"},
      {{"LC_ALL", "LC_MESSAGES", "LANG"}, {"-h"}, 0, "      --version  show the version and exit\n"},
      {{"LC_ALL=zh_TW.UTF-8"}, {"-h"}, 0, "      --version  显示版本后退出\n"},
      // The languages for messages come first, as gettext takes them.
      {{"LC_ALL", "LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, {"-h"}, 0, "      --version  显示版本后退出\n"},
      {{"LC_ALL", "LANG=zh_CN.UTF-8", "LANGUAGE=en"}, {"-h"}, 0, "      --version  show the version and exit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.back() + " " + c.arguments.front());
    std::vector<std::string> environment{"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE"};
    environment.insert(environment.end(), c.locale.begin(), c.locale.end());
    VemoProcess vemo(VEMO_EXECUTABLE);
    vemo.Start(environment, c.arguments);
    const std::optional<int> status = vemo.WaitForExit(15s);
    EXPECT_TRUE(ExitedWith(status, c.status)) << ExitDescription(status) << "\n" << vemo.Log();
    EXPECT_NE(vemo.Log().find(c.printed), std::string::npos) << vemo.Log();
  }
}

}  // namespace
}  // namespace vemo::test
