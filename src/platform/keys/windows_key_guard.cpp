// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/windows_key_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string_view>
#include <vector>

#include "platform/keys/send_input_key_output.h"

namespace vemo {
namespace {

// Set in the watcher's environment: "PROCESS FILE", the values of the two handles it was given.
constexpr wchar_t kWatcherVariable[] = L"VEMO_KEY_WATCHER";

// The texts a user sees, in one place.
constexpr char kCannotStart[] = "无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo（";

// Builds the part after the opening bracket of kCannotStart: the number is there even when Windows
// has no text for it, as in "Windows error 5" alone.
std::string WindowsReason(DWORD error) {
  std::string reason = "Windows error " + std::to_string(error);
  const std::string text = WindowsErrorText(error);
  if (!text.empty()) reason += ": " + text;
  return reason;
}

std::wstring ThisProgram() {
  // GetModuleFileNameW cuts a path that does not fit and returns the full buffer size, so only a
  // length below the size proves the path whole. A result of 260 in the first 260-character buffer
  // means trying again with 520.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The size test comes first so that entry[length] is in range, and the '=' test keeps variables
// whose names merely begin the same way. Case is ignored, as Windows does for variable names.
bool StartsWithName(std::wstring_view entry) {
  const std::size_t length = std::wcslen(kWatcherVariable);
  return entry.size() > length && entry[length] == L'=' && _wcsnicmp(entry.data(), kWatcherVariable, length) == 0;
}

// This process's environment without the watcher's variable, plus `extra`, sorted by name as
// Windows keeps it, as one block.
std::wstring EnvironmentWith(const std::wstring& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // Each entry ends with a null and an empty entry ends the block.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      if (!StartsWithName(entry)) entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  entries.push_back(extra);
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    // The search for '=' starts at 1 because Windows keeps entries such as "=C:=C:\work", whose
    // name itself begins with '='; from 0 that name would come out empty.
    return _wcsicmp(a.substr(0, a.find(L'=', 1)).c_str(), b.substr(0, b.find(L'=', 1)).c_str()) < 0;
  });
  std::wstring joined;
  for (const std::wstring& entry : entries) {
    joined += entry;
    joined += L'\0';
  }
  // A second null ends the block: "A=1" and "B=2" become A=1\0B=2\0\0.
  joined += L'\0';
  return joined;
}

// Makes a copy that a child process can inherit; the caller closes it. For the current process
// this also turns the pseudo handle, which in a child would mean the child itself, into a real
// one.
HANDLE Inheritable(HANDLE handle, DWORD access, DWORD options) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, options)) return nullptr;
  return copy;
}

// A process handle is signaled once its process has ended, however it ended, so the keys are
// lifted after a kill as well as after a normal exit. Without a record there is nothing to lift
// and the watcher just ends.
[[noreturn]] void RunWatcher(HANDLE owner, std::unique_ptr<WindowsKeyRecord> record) {
  while (WaitForSingleObject(owner, INFINITE) != WAIT_OBJECT_0) {
  }
  if (record) {
    LiftWindowsKeys(record->Held());
    record->Remove();
    record.reset();
  }
  ExitProcess(0);
}

}  // namespace

// The watcher is this same program started again, so this has to be called before normal startup.
// It returns in an ordinary run and never returns in a watcher.
void WindowsKeyGuard::RunIfWatcher() {
  wchar_t value[64] = {};
  const DWORD length = GetEnvironmentVariableW(kWatcherVariable, value, static_cast<DWORD>(std::size(value)));
  if (length == 0 || length >= std::size(value)) return;
  // Cleared so that processes started from here do not take themselves for watchers.
  SetEnvironmentVariableW(kWatcherVariable, nullptr);
  wchar_t* rest = nullptr;
  // For "412 416" the first call stops at the space and leaves rest at " 416"; the second skips
  // the space and reads 416.
  const unsigned long long owner = std::wcstoull(value, &rest, 10);
  const unsigned long long file = std::wcstoull(rest, nullptr, 10);
  auto* ownerHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(owner));
  auto* fileHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(file));
  // Not handles of a watcher: a stray variable; end rather than run vemo under it.
  if (owner == 0 || WaitForSingleObject(ownerHandle, 0) == WAIT_FAILED) ExitProcess(1);
  RunWatcher(ownerHandle, file != 0 ? WindowsKeyRecord::Adopt(fileHandle) : nullptr);
}

std::unique_ptr<WindowsKeyGuard> WindowsKeyGuard::Start(const std::wstring& folder, Result* result) {
  // What vemos killed together with their watchers left down, before this one presses anything.
  if (folder.empty()) {
    if (result != nullptr) *result = Result::Failure(kCannotStart + std::string("Windows names no temporary folder）"));
    return nullptr;
  }
  LiftAbandonedWindowsKeyRecords(folder);
  Result made;
  std::unique_ptr<WindowsKeyRecord> record = WindowsKeyRecord::Create(folder, GetCurrentProcessId(), &made);
  if (!record) {
    if (result != nullptr) *result = made;
    return nullptr;
  }
  std::unique_ptr<WindowsKeyGuard> guard(new WindowsKeyGuard(std::move(record)));
  std::string why;
  if (!guard->StartWatcher(&why)) {
    // No guard is handed out without a watcher, so its record goes too.
    guard->record_->Remove();
    if (result != nullptr) *result = Result::Failure(kCannotStart + why + "）");
    return nullptr;
  }
  if (result != nullptr) *result = Result();
  return guard;
}

WindowsKeyGuard::~WindowsKeyGuard() {
  if (record_) record_->Remove();
  // Closing the handle does not end the watcher, which goes on waiting for this process to end.
  if (watcher_ != nullptr) CloseHandle(watcher_);
}

// Starts another watcher on the same record. If that fails, watcher_ stays null and the guard
// keeps its record.
bool WindowsKeyGuard::Replace(std::string* why) {
  if (watcher_ != nullptr) {
    CloseHandle(watcher_);
    watcher_ = nullptr;
    watcherId_ = 0;
  }
  return StartWatcher(why);
}

bool WindowsKeyGuard::StartWatcher(std::string* why) {
  const std::wstring program = ThisProgram();
  HANDLE owner = Inheritable(GetCurrentProcess(), SYNCHRONIZE, 0);
  HANDLE file = Inheritable(record_->File(), 0, DUPLICATE_SAME_ACCESS);
  DWORD error = program.empty() ? GetLastError() : ERROR_SUCCESS;
  if (owner == nullptr || file == nullptr) error = GetLastError();
  bool started = false;
  if (error == ERROR_SUCCESS) {
    // Only these two handles go to the watcher, none of vemo's others.
    HANDLE handles[] = {owner, file};
    SIZE_T size = 0;
    // This call is expected to fail: it only stores in size how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // The list keeps a pointer to handles rather than a copy, so the array has to live until
    // CreateProcessW has run.
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                  nullptr)) {
      std::wstring environment = EnvironmentWith(std::wstring(kWatcherVariable) + L"=" +
                                                 std::to_wstring(reinterpret_cast<std::uintptr_t>(owner)) + L" " +
                                                 std::to_wstring(reinterpret_cast<std::uintptr_t>(file)));
      // Quoted so that a path with spaces stays one argument, and held in a string of its own
      // because CreateProcessW may write to the command line.
      std::wstring commandLine = L"\"" + program + L"\"";
      STARTUPINFOEXW startup{};
      startup.StartupInfo.cb = sizeof startup;
      startup.lpAttributeList = list;
      PROCESS_INFORMATION process{};
      // Out of vemo's job where the job allows it, so that ending the job's first process
      // does not end the watcher with it.
      for (const DWORD breakaway : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
        // Handles must be inheritable here for the handle list to apply; the list then narrows
        // them to the two. An inherited handle has the same value in the child, which is why the
        // numbers in the environment work there.
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                                     breakaway,
                                 environment.data(), nullptr, &startup.StartupInfo, &process) != 0;
        if (started) break;
        error = GetLastError();
      }
      if (started) {
        CloseHandle(process.hThread);
        watcher_ = process.hProcess;
        watcherId_ = process.dwProcessId;
      }
      DeleteProcThreadAttributeList(list);
    } else {
      error = GetLastError();
    }
  }
  // The watcher has its own inherited handles by now, so these copies are closed whether it
  // started or not.
  if (owner != nullptr) CloseHandle(owner);
  if (file != nullptr) CloseHandle(file);
  if (!started && why != nullptr) *why = WindowsReason(error);
  return started;
}

}  // namespace vemo
