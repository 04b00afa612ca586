// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/windows_key_record.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/keys/send_input_key_output.h"
#include "platform/windows/windows_utf8.h"

namespace vemo {
namespace {

// The record: a tag, then 32 bytes of key bits (bit k of byte k/8: virtual key k is held).
constexpr std::string_view kTag = "vemokey1";
constexpr DWORD kKeyBytes = 32;
constexpr DWORD kRecordBytes = static_cast<DWORD>(kTag.size()) + kKeyBytes;
constexpr std::wstring_view kPrefix = L"vemo-keys-";

// The texts a user sees, in one place.
constexpr char kCannotKeep[] = "无法记录按住的键：若 vemo 被强行结束，按住的键不会松开；请检查临时文件夹（";

std::string Because(const std::wstring& path, DWORD error) {
  std::string reason = Utf8OfWide(path) + ": Windows error " + std::to_string(error);
  const std::string text = WindowsErrorText(error);
  if (!text.empty()) reason += ": " + text;
  return reason;
}

WindowsKeySet KeysOf(const BYTE* bits) {
  WindowsKeySet keys;
  for (std::size_t key = 0; key < keys.size(); ++key) {
    if ((bits[key >> 3] >> (key & 7)) & 1u) keys.set(key);
  }
  return keys;
}

bool IsModifier(std::size_t key) { return key == VK_LSHIFT || key == VK_LCONTROL || key == VK_LMENU || key == VK_LWIN; }

// The record's bytes, through a mapping of their own, unmapped again before this returns: a
// read of the file may miss what vemo's mapping holds and has not written back (under Wine on
// a network folder), a mapping sees the same pages. False when it is not a whole record.
bool ReadRecord(HANDLE file, BYTE (&bytes)[kRecordBytes]) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < kRecordBytes) return false;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, kRecordBytes, nullptr);
  if (mapping == nullptr) return false;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kRecordBytes);
  if (view != nullptr) {
    std::memcpy(bytes, view, kRecordBytes);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return view != nullptr && std::memcmp(bytes, kTag.data(), kTag.size()) == 0;
}

bool MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

WindowsKeyRecord::WindowsKeyRecord(HANDLE file, HANDLE mapping, BYTE* view)
    : file_(file), mapping_(mapping), view_(view), bytes_(view != nullptr ? view + kTag.size() : nullptr) {}

std::unique_ptr<WindowsKeyRecord> WindowsKeyRecord::Create(const std::wstring& folder, DWORD pid, Result* result) {
  const std::wstring path = folder + std::wstring(kPrefix) + std::to_wstring(pid);
  // Shared, so that the watcher can have it too; a start can open it unshared only once
  // neither has it open any more, and then knows that its owners are gone.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (result != nullptr) *result = Result::Failure(kCannotKeep + Because(path, GetLastError()) + "）");
    return nullptr;
  }
  BYTE* view = nullptr;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, kRecordBytes, nullptr);
  if (mapping != nullptr) {
    view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRecordBytes));
  }
  if (view == nullptr) {
    const DWORD error = GetLastError();
    if (mapping != nullptr) CloseHandle(mapping);
    MarkForDeletion(file);
    CloseHandle(file);
    if (result != nullptr) *result = Result::Failure(kCannotKeep + Because(path, error) + "）");
    return nullptr;
  }
  std::memcpy(view, kTag.data(), kTag.size());
  if (result != nullptr) *result = Result();
  return std::unique_ptr<WindowsKeyRecord>(new WindowsKeyRecord(file, mapping, view));
}

std::unique_ptr<WindowsKeyRecord> WindowsKeyRecord::Adopt(HANDLE file) {
  // Mapped only to be read, after vemo has ended: vemo cannot delete a file mapped anywhere.
  return std::unique_ptr<WindowsKeyRecord>(new WindowsKeyRecord(file, nullptr, nullptr));
}

WindowsKeyRecord::~WindowsKeyRecord() {
  Unmap();
  CloseHandle(file_);
}

void WindowsKeyRecord::Unmap() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  view_ = bytes_ = nullptr;
  mapping_ = nullptr;
}

WindowsKeySet WindowsKeyRecord::Held() const {
  if (bytes_ != nullptr) return KeysOf(bytes_);
  BYTE bytes[kRecordBytes] = {};
  if (!ReadRecord(file_, bytes)) return {};
  return KeysOf(bytes + kTag.size());
}

void WindowsKeyRecord::Remove() {
  Unmap();  // after which Windows lets the file be deleted
  MarkForDeletion(file_);
}

std::wstring WindowsKeyRecordFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) return {};
  folder.resize(length);
  return folder;
}

int LiftAbandonedWindowsKeyRecords(const std::wstring& folder) {
  if (folder.empty()) return 0;
  std::vector<std::wstring> paths;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + std::wstring(kPrefix) + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        paths.push_back(folder + found.cFileName);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  int lifted = 0;
  for (const std::wstring& path : paths) {
    // Shared with nobody: fails while its vemo or its watcher has it open.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    BYTE bytes[kRecordBytes] = {};
    if (ReadRecord(file, bytes)) {
      const WindowsKeySet held = KeysOf(bytes + kTag.size());
      LiftWindowsKeys(held);
      if (held.any()) ++lifted;
    }
    CloseHandle(file);  // and so deleted
  }
  return lifted;
}

void LiftWindowsKeys(const WindowsKeySet& held) {
  std::vector<INPUT> releases;
  for (bool modifiers : {false, true}) {
    for (std::size_t key = 0; key < held.size(); ++key) {
      if (!held.test(key) || IsModifier(key) != modifiers) continue;
      if ((GetAsyncKeyState(static_cast<int>(key)) & 0x8000) == 0) continue;
      releases.push_back(KeyboardInputOf(static_cast<VirtualKey>(key), KeyAction::Release));
    }
  }
  if (!releases.empty()) SendInput(static_cast<UINT>(releases.size()), releases.data(), static_cast<int>(sizeof(INPUT)));
}

}  // namespace vemo
