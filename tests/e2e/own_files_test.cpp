// SPDX-License-Identifier: GPL-3.0-or-later
// The real vemo program and the files it keeps: a settings file that is no regular file or
// far too large, a save that the file size limit refuses, and the single instance's lock and
// socket (callers that trickle or idle, a lock file that names no holder, a runtime folder
// whose path is too long for a socket address). Each vemo has a runtime folder of the test's
// own. Run under scripts/with-test-servers (its Xvfb and JACK server).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clean_exit.h"
#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "x_desktop.h"

namespace vemo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in `folder`.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  return names;
}

// A runtime folder (XDG_RUNTIME_DIR) of the test's own: mode 0700, removed with the object.
// Extra levels make its path at least `minimumLength` bytes long.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(std::size_t minimumLength = 0) {
    std::string pattern = "/tmp/vemo-e2e-runtime-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a runtime folder");
    top_ = pattern;
    path_ = top_;
    while (path_.size() < minimumLength) {
      path_ += "/a-rather-long-folder-name";
      mkdir(path_.c_str(), 0700);
    }
  }
  ~RuntimeFolder() {
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Environment() const { return "XDG_RUNTIME_DIR=" + path_; }
  // The path of the one file whose name ends with `suffix` (".lock", ".socket"); empty if none.
  std::string Find(const std::string& suffix) const {
    for (const std::string& name : Names(path_)) {
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return path_ + "/" + name;
      }
    }
    return {};
  }

 private:
  std::string top_;
  std::string path_;
};

class OwnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<XDesktop>();  // throws without an X server: the test fails
    sender_ = std::make_unique<JackMidiSender>("own-files", "keys");  // throws without JACK
    recorder_ = std::make_unique<X11KeyRecorder>(nullptr, 40, 40);
  }

  void TearDown() override {
    if (vemo_.Running()) {
      EXPECT_TRUE(StopsCleanly(vemo_));
    }
  }

  // Starts vemo in the test's runtime folder and waits for its window and for it to open the
  // test's port; then the recorder has the focus.
  void StartVemo() {
    vemo_.Start({runtime_->Environment()});
    window_ = desktop_->WaitForTopLevel("VEMO", 15s);
    ASSERT_NE(window_, 0u) << "vemo's window did not appear\n" << vemo_.Log() << desktop_->Tree();
    ASSERT_TRUE(WaitFor(10s, [&] { return JackPortConnected(sender_->PortName()); }))
        << "vemo did not open " << sender_->PortName() << "\n" << RunCommand("jack_lsp -c 2>&1") << vemo_.Log();
    ASSERT_TRUE(recorder_->Focus(5s)) << "the recorder window did not get the focus";
  }

  // A note on and off; the keys it typed, e.g. "+a -a".
  std::string NoteTypes(std::uint8_t note) {
    recorder_->Clear();
    sender_->SendOne({0x90, note, 100});
    sender_->SendOne({0x80, note, 0});
    recorder_->WaitForKeys(2, 5s);
    return recorder_->Text();
  }

  // A second start in the same session and settings folder; its wait status.
  std::optional<int> SecondStart(std::string& log) {
    VemoProcess second(VEMO_EXECUTABLE);
    second.Start({"XDG_CONFIG_HOME=" + vemo_.ConfigHome(), runtime_->Environment()});
    const std::optional<int> status = second.WaitForExit(15s);
    log = second.Log();
    return status;
  }

  fs::path SettingsFolder() const { return fs::path(vemo_.ConfigHome()) / "vemo"; }

  std::unique_ptr<RuntimeFolder> runtime_ = std::make_unique<RuntimeFolder>();
  VemoProcess vemo_{VEMO_EXECUTABLE};
  std::unique_ptr<XDesktop> desktop_;
  std::unique_ptr<JackMidiSender> sender_;
  std::unique_ptr<X11KeyRecorder> recorder_;
  unsigned long window_ = 0;
};

// A FIFO blocked the start before any window showed; a link to /dev/zero was read up to 4 GB
// and ended in bad_alloc, at every start; a map of 3,000,000 lines took half a minute to the
// first answer. Each is set aside unread (or unloaded), and the default map types at once.
TEST_F(OwnFiles, ASettingsFileThatIsNoRegularFileOrPastTheLimitsIsSetAsideAndTheDefaultMapTypes) {
  const auto keyMapFile = [](const std::string& keyMap) {
    return "{\"format\": 1, \"keyMap\": \"" + keyMap + "\"}";
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> make;
  };
  const Case cases[] = {
      // First: on a vemo that blocks here, the next cases are not reached.
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"3,000,000 lines", [&](const fs::path& file) {
         std::string map;
         for (int i = 0; i < 3000000; ++i) map += "43=z\\n";
         WriteFile(file, keyMapFile(map));
       }},
      {"one line of 3,000,000 characters",
       [&](const fs::path& file) { WriteFile(file, keyMapFile("43=z" + std::string(2999996, 'x'))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(SettingsFolder(), ignored);
    fs::create_directories(SettingsFolder());
    ASSERT_NO_FATAL_FAILURE(c.make(SettingsFolder() / "settings.json"));

    ASSERT_NO_FATAL_FAILURE(StartVemo());
    EXPECT_EQ(NoteTypes(0x43), "+a -a") << "not the default map\n" << vemo_.Log();
    const std::vector<std::string> names = Names(SettingsFolder());
    ASSERT_EQ(names.size(), 1u) << "expected only the file set aside, found: " << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].rfind("settings.json.broken-", 0), 0u) << names[0];
    ASSERT_TRUE(StopsCleanly(vemo_));
  }
}

// A file size limit (ulimit -f) smaller than the settings: the save's write fails with SIGXFSZ,
// which ended vemo and lost the edit. vemo runs on, the file stays as it was, and the edit is
// saved once the limit is lifted (here at the end).
TEST_F(OwnFiles, AFileSizeLimitFailsTheSaveWithoutEndingVemoAndTheEditIsSavedLater) {
  fs::create_directories(SettingsFolder());
  std::string map = "44=s\\n";
  for (int i = 0; i < 4000; ++i) map += "not a key map line\\n";
  const std::string before = "{\"format\": 1, \"keyMap\": \"" + map + "\"}";
  WriteFile(SettingsFolder() / "settings.json", before);
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  ASSERT_EQ(NoteTypes(0x43), "") << "43 is not in the saved map";

  const rlimit small{4096, RLIM_INFINITY};
  ASSERT_EQ(prlimit(vemo_.Pid(), RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);
  // A new line in the middle: the whole map (about 80 KB) is saved within a second.
  const ScreenRect place = desktop_->RootGeometry(window_);
  desktop_->Click(place.x + 200, place.y + 300, 1);
  ASSERT_TRUE(desktop_->WaitForFocus(window_, 5s)) << "vemo's window did not take the focus";
  desktop_->Type("\n43=z\n");
  ASSERT_TRUE(recorder_->Focus(5s));
  ASSERT_TRUE(WaitFor(10s, [&] { return NoteTypes(0x43) == "+z -z"; })) << vemo_.Log();
  std::this_thread::sleep_for(2s);  // past the save, which comes within a second of the edit
  ASSERT_TRUE(vemo_.Running()) << ExitDescription(vemo_.WaitForExit(0ms)) << "\n" << vemo_.Log();
  EXPECT_EQ(ReadFile(SettingsFolder() / "settings.json"), before);
  EXPECT_EQ(NoteTypes(0x43), "+z -z");

  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(vemo_.Pid(), RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
  EXPECT_TRUE(StopsCleanly(vemo_));  // the exit saves what is pending
  EXPECT_NE(ReadFile(SettingsFolder() / "settings.json").find("\\n43=z\\n"), std::string::npos)
      << ReadFile(SettingsFolder() / "settings.json").substr(0, 200);
}

// A local client of the doorbell that sends its bytes slowly, or none, held the window's
// thread: a note's key came 11 s late. Callers are heard without waiting on them, each within
// a deadline, and a later start is still heard.
TEST_F(OwnFiles, DoorbellCallersThatTrickleOrIdleDelayNoKeyAndALaterStartIsHeard) {
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  const std::string socketPath = runtime_->Find(".socket");
  ASSERT_FALSE(socketPath.empty()) << ::testing::PrintToString(Names(runtime_->Path()));

  // Six callers at once, for up to 10 s each: two trickle the start of the ring one byte every
  // 150 ms, two trickle other bytes, two say nothing. Each ends when vemo hangs up.
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&, i] {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string bytes = i < 2 ? std::string("activat") : std::string(64, 'x');
        for (int step = 0; step < 66 && !stop; ++step) {
          std::this_thread::sleep_for(150ms);
          if (i >= 4) continue;
          if (send(fd, &bytes[static_cast<std::size_t>(step) % bytes.size()], 1, MSG_NOSIGNAL) != 1) break;
        }
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(300ms);  // all connected, the first bytes on their way

  recorder_->Clear();
  sender_->SendOne({0x90, 0x43, 100});
  sender_->SendOne({0x80, 0x43, 0});
  // A key normally comes within 50 ms; behind the callers it came after seconds.
  EXPECT_TRUE(recorder_->WaitForKeys(2, 2s)) << "keys: \"" << recorder_->Text() << "\"\n" << vemo_.Log();
  EXPECT_EQ(recorder_->Text(), "+a -a");

  std::string log;
  const std::optional<int> status = SecondStart(log);
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << log;
  EXPECT_TRUE(vemo_.Running()) << vemo_.Log();
  stop = true;
  for (std::thread& caller : callers) caller.join();
}

// A lock file that names no holder (empty, as a full disk or a crash at the wrong moment
// leaves it, without a process id, or not written by vemo) blocked every later start with "it does
// not answer". Nobody answering, it is stale: the next start runs, and a later one is sent
// to it.
TEST_F(OwnFiles, ALockFileThatNamesNoHolderIsNoHindrance) {
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  const std::string lockPath = runtime_->Find(".lock");
  ASSERT_FALSE(lockPath.empty()) << ::testing::PrintToString(Names(runtime_->Path()));
  ASSERT_TRUE(StopsCleanly(vemo_));

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {{"empty", ""}, {"no process id", "\nvemo\nhost\n"}, {"not a lock", "\x7f" "ELF\x02\x01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(lockPath, c.bytes);
    ASSERT_NO_FATAL_FAILURE(StartVemo());
    EXPECT_EQ(NoteTypes(0x43), "+a -a") << vemo_.Log();
    EXPECT_EQ(ReadFile(lockPath).rfind(std::to_string(vemo_.Pid()) + "\n", 0), 0u) << "the lock is not vemo's";
    std::string log;
    const std::optional<int> status = SecondStart(log);
    EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << log;
    ASSERT_TRUE(StopsCleanly(vemo_));
  }
}

// A runtime folder whose path is longer than a socket address holds: the first vemo could
// not listen, and a second start said the first "does not answer" and failed. It is heard.
TEST_F(OwnFiles, ARuntimeFolderTooDeepForASocketAddressStillReachesTheFirst) {
  runtime_ = std::make_unique<RuntimeFolder>(sizeof(sockaddr_un::sun_path) + 20);
  ASSERT_NO_FATAL_FAILURE(StartVemo());
  desktop_->RequestClose(window_);
  ASSERT_TRUE(desktop_->WaitForMapped(window_, false, 5s)) << "the window was not hidden";

  std::string log;
  const std::optional<int> status = SecondStart(log);
  EXPECT_TRUE(ExitedWith(status, 0)) << ExitDescription(status) << "\n" << log;
  EXPECT_TRUE(desktop_->WaitForMapped(window_, true, 5s)) << "the first window was not shown\n" << vemo_.Log();
  EXPECT_FALSE(runtime_->Find(".socket").empty()) << ::testing::PrintToString(Names(runtime_->Path()));
}

}  // namespace
}  // namespace vemo::test
