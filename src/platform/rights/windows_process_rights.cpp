// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rights/windows_process_rights.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/windows_utf8.h"

namespace vemo {

namespace {

std::optional<std::uint32_t> IntegrityOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  std::optional<std::uint32_t> level;
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size >= sizeof(TOKEN_MANDATORY_LABEL) &&
      GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
    if (count > 0) level = *GetSidSubAuthority(label->Label.Sid, count - 1u);
  }
  CloseHandle(token);
  return level;
}

ForegroundWatch* g_watch = nullptr;

}  // namespace

std::optional<std::uint32_t> WindowsProcessRights::OwnIntegrity() {
  return IntegrityOf(GetCurrentProcess());
}

ForegroundProcess WindowsProcessRights::Foreground() {
  ForegroundProcess front;
  HWND window = GetForegroundWindow();
  DWORD processId = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) {
    return front;  // none, or it closed meanwhile
  }
  front.exists = true;
  front.own = processId == GetCurrentProcessId();
  std::wstring title(256, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  front.title = Utf8OfWide(title);
  // The limited right is granted for most processes; a refusal leaves the level unknown.
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)) {
    front.integrity = IntegrityOf(process);
    CloseHandle(process);
  }
  return front;
}

ForegroundWatch::ForegroundWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  if (g_watch != nullptr) return;
  hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                          &ForegroundWatch::OnForeground, 0, 0,
                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (hook_ != nullptr) g_watch = this;
}

ForegroundWatch::~ForegroundWatch() {
  if (hook_ == nullptr) return;
  UnhookWinEvent(hook_);
  g_watch = nullptr;
}

void CALLBACK ForegroundWatch::OnForeground(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (g_watch != nullptr && g_watch->changed_) g_watch->changed_();
}

}  // namespace vemo
