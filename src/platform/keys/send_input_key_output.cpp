// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/send_input_key_output.h"

#include <cstring>

#include "platform/keys/windows_key_guard.h"

namespace vemo {

const ScanCodeKey* ScanCodeKeyOf(VirtualKey key) {
  for (const ScanCodeKey& row : kScanCodeKeys) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

INPUT KeyboardInputOf(VirtualKey key, KeyAction action) {
  INPUT input;
  // Every byte, padding and the unused parts of the union included, starts at zero.
  std::memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  const ScanCodeKey* row = ScanCodeKeyOf(key);
  WORD scanCode = 0;
  if (row == nullptr || row->layout) {
    scanCode = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  }
  if (scanCode == 0 && row != nullptr) scanCode = row->scanCode;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = action == KeyAction::Release ? KEYEVENTF_KEYUP : 0;
  if (row != nullptr && row->extended) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  return input;
}

std::string WindowsErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0,
      // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is where the buffer's address goes.
      reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size > 0) {
      text.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                          nullptr);
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

SendInputKeyOutput::SendInputKeyOutput(SendInputFunction sendInput, WindowsKeyGuard* guard)
    : sendInput_(sendInput), guard_(guard) {}

bool SendInputKeyOutput::Send(VirtualKey key, KeyAction action) {
  INPUT input = KeyboardInputOf(key, action);
  // Recorded before it goes down: a kill right after the press must find it.
  if (guard_ != nullptr && action == KeyAction::Press) guard_->Holding(key);
  // SendInput does not always set an error when it refuses; don't report a stale one.
  SetLastError(ERROR_SUCCESS);
  const UINT inserted = sendInput_(1, &input, static_cast<int>(sizeof(INPUT)));
  if (inserted == 1) {
    if (guard_ != nullptr && action == KeyAction::Release) guard_->Released(key);
    lastError_.clear();
    return true;
  }
  // A refused press left the key up; a refused release leaves it held, for the watcher.
  if (guard_ != nullptr && action == KeyAction::Press) guard_->Released(key);
  // A refused release would leave the key down in the target, so the caller must hear of it.
  const DWORD error = GetLastError();
  std::string reason;
  if (error == ERROR_SUCCESS) {
    reason = "Windows gave no reason";
  } else {
    reason = "Windows error " + std::to_string(error);
    const std::string text = WindowsErrorText(error);
    if (!text.empty()) reason += ": " + text;
  }
  lastError_ = "按键没有送达：Windows 不让按键进入以更高权限（例如管理员）运行的程序的窗口，"
               "请以与该程序相同的权限运行 vemo（SendInput: " + reason + "）";
  return false;
}

}  // namespace vemo
