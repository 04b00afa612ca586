// SPDX-License-Identifier: GPL-3.0-or-later
// The key guard on Windows: a process that holds Shift and a key through SendInput and is
// killed leaves them down for every program; its watcher lifts them, and when both are killed
// the next start does. vemo_key_holder.exe, next to this program, is the process that holds.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_window.h"

namespace vemo {
namespace {

constexpr int kShift = VK_LSHIFT;

bool Down(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

void Release(int key) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(key);
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

void Press(int key) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(key);
  SendInput(1, &input, sizeof input);
}

bool WaitUntil(const std::function<bool()>& done) { return test::PumpUntil(done); }

std::string Folder() {
  static int made = 0;
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + "vemo-key-guard-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++made) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

std::vector<std::string> Records(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + "vemo-keys-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// vemo_key_holder.exe with its stdin and stdout on pipes of ours.
class Holder {
 public:
  Holder(const std::string& folder, const std::string& keys) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program = path;
    program.erase(program.find_last_of("\\/") + 1);
    program += "vemo_key_holder.exe";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &input_, &inherit, 0) || !CreatePipe(&pipe_, &childOut, &inherit, 0)) return;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(pipe_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childOut;
    // Without its trailing backslash, which would escape the quote.
    std::string commandLine = "\"" + program + "\" \"" + folder.substr(0, folder.size() - 1) + "\" " + keys;
    if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process_)) {
      CloseHandle(process_.hThread);
    } else {
      process_ = {};
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  ~Holder() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
    }
    if (watcher_ != nullptr) CloseHandle(watcher_);
    if (input_ != nullptr) CloseHandle(input_);
    if (pipe_ != nullptr) CloseHandle(pipe_);
  }

  // Waits for "held PID"; the watcher's handle then, or null (Output() says what came instead).
  HANDLE WaitUntilHeld() {
    if (process_.hProcess == nullptr) return nullptr;
    char buffer[256];
    DWORD got = 0;
    while (output_.find('\n') == std::string::npos && ReadFile(pipe_, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      output_ += std::string(buffer, got);
    }
    if (output_.rfind("held ", 0) != 0) return nullptr;
    const DWORD pid = std::stoul(output_.substr(5));
    watcher_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    return watcher_;
  }
  const std::string& Output() const { return output_; }

  void Kill() {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, test::kWaitMs);
  }
  // Closes its stdin: it releases its keys and ends; its exit code.
  std::optional<DWORD> End() {
    CloseHandle(input_);
    input_ = nullptr;
    if (WaitForSingleObject(process_.hProcess, test::kWaitMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  bool WatcherEnded() const { return watcher_ != nullptr && WaitForSingleObject(watcher_, test::kWaitMs) == WAIT_OBJECT_0; }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE watcher_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE pipe_ = nullptr;  // its stdout
  std::string output_;
};

class WindowsKeyGuardTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int key : {kShift, int{'A'}, int{'B'}}) {
      if (Down(key)) Release(key);
    }
    for (const std::string& name : Records(folder)) DeleteFileA((folder + name).c_str());
    RemoveDirectoryA(folder.c_str());
  }

  const std::string folder = Folder();
};

// Killed holding Shift and A: its watcher lifts both. B, which it released and the test then
// pressed, stays down: a key vemo released is never lifted again.
TEST_F(WindowsKeyGuardTest, AKilledHoldersKeysAreLiftedByItsWatcherAndAKeyItReleasedIsNot) {
  Holder holder(folder, "+a0 +41 +42 -42");
  ASSERT_NE(holder.WaitUntilHeld(), nullptr) << holder.Output();
  ASSERT_TRUE(WaitUntil([] { return Down(kShift) && Down('A'); }));
  Press('B');
  ASSERT_TRUE(WaitUntil([] { return Down('B'); }));
  EXPECT_EQ(Records(folder).size(), 1u);

  holder.Kill();
  EXPECT_TRUE(WaitUntil([] { return !Down(kShift) && !Down('A'); }))
      << "Shift " << Down(kShift) << ", A " << Down('A') << " still down";
  EXPECT_TRUE(holder.WatcherEnded());
  EXPECT_TRUE(Down('B'));
  // Deleted as the last handle closes, which may come just after the process has ended.
  EXPECT_TRUE(WaitUntil([&] { return Records(folder).empty(); })) << Records(folder).size() << " left";
}

// Killed together with its watcher: the keys stay down until the next start lifts them from
// the record left behind.
TEST_F(WindowsKeyGuardTest, WhatAHolderKilledTogetherWithItsWatcherHeldIsLiftedByTheNextStart) {
  {
    Holder holder(folder, "+a0 +41");
    HANDLE watcher = holder.WaitUntilHeld();
    ASSERT_NE(watcher, nullptr) << holder.Output();
    ASSERT_TRUE(WaitUntil([] { return Down(kShift) && Down('A'); }));
    TerminateProcess(watcher, 9);
    ASSERT_TRUE(holder.WatcherEnded());
    holder.Kill();
  }
  EXPECT_TRUE(Down(kShift) && Down('A')) << "nobody was left to lift them";
  ASSERT_EQ(Records(folder).size(), 1u);

  Holder next(folder, "");
  ASSERT_NE(next.WaitUntilHeld(), nullptr) << next.Output();
  EXPECT_TRUE(WaitUntil([] { return !Down(kShift) && !Down('A'); }))
      << "Shift " << Down(kShift) << ", A " << Down('A') << " still down";
  EXPECT_EQ(Records(folder).size(), 1u);  // the new one's own
  EXPECT_EQ(next.End(), std::optional<DWORD>(0));
  EXPECT_TRUE(next.WatcherEnded());
  // Deleted as the last handle closes, which may come just after the process has ended.
  EXPECT_TRUE(WaitUntil([&] { return Records(folder).empty(); })) << Records(folder).size() << " left";
}

// A clean end releases through the key output; the watcher ends with it, lifting nothing else
// (B, pressed by the test meanwhile, stays down), and no record is left.
TEST_F(WindowsKeyGuardTest, ACleanEndLeavesNoRecordAndTheWatcherTouchesNothing) {
  Holder holder(folder, "+a0 +41");
  ASSERT_NE(holder.WaitUntilHeld(), nullptr) << holder.Output();
  Press('B');
  ASSERT_TRUE(WaitUntil([] { return Down('B') && Down(kShift); }));
  EXPECT_EQ(holder.End(), std::optional<DWORD>(0));
  EXPECT_TRUE(holder.WatcherEnded());
  EXPECT_FALSE(Down(kShift));
  EXPECT_FALSE(Down('A'));
  EXPECT_TRUE(Down('B'));
  // Deleted as the last handle closes, which may come just after the process has ended.
  EXPECT_TRUE(WaitUntil([&] { return Records(folder).empty(); })) << Records(folder).size() << " left";
}

}  // namespace
}  // namespace vemo
