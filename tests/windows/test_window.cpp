// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window.h"

#include <string>

namespace vemo::test {

namespace {

constexpr wchar_t kClassName[] = L"VemoTestRecordingWindow";

void RegisterRecordingClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

void PumpWaiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    PumpWaiting();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Wake for any message, and now and then to look again at state that sends none.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

RecordingWindow::RecordingWindow(int left, int top, int width, int height) {
  RegisterRecordingClass(&Procedure);
  hwnd_ = CreateWindowExW(0, kClassName, L"vemo test window", WS_OVERLAPPEDWINDOW, left, top,
                          width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) {
    createError_ = "could not create a window (error " + std::to_string(GetLastError()) +
                   "); under Wine, DISPLAY must name a running X server";
  } else {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    PumpWaiting();
  }
}

RecordingWindow::~RecordingWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  PumpWaiting();
}

bool RecordingWindow::TakeFocus() {
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return PumpUntil([this] { return GetForegroundWindow() == hwnd_ && GetFocus() == hwnd_; });
}

bool RecordingWindow::ReadRawKeyboard() {
  RAWINPUTDEVICE device{};
  device.usUsagePage = 0x01;  // generic desktop
  device.usUsage = 0x06;      // keyboard
  device.dwFlags = RIDEV_INPUTSINK;
  device.hwndTarget = hwnd_;
  return RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
}

LRESULT CALLBACK RecordingWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // System keys too (Alt, F10): passed on, they would start the window menu's modal loop.
  if (self != nullptr && (message == WM_KEYDOWN || message == WM_KEYUP ||
                          message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)) {
    self->keys_.push_back({message, wParam});
    self->keyScanCodes_.push_back(static_cast<UINT>((lParam >> 16) & 0xFF));
    return 0;
  }
  if (self != nullptr && message == WM_INPUT) {
    RAWINPUT input{};
    UINT size = sizeof input;
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &size,
                        sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
        input.header.dwType == RIM_TYPEKEYBOARD) {
      const RAWKEYBOARD& key = input.data.keyboard;
      self->rawKeys_.push_back({key.MakeCode, key.VKey, (key.Flags & RI_KEY_BREAK) == 0,
                                (key.Flags & RI_KEY_E0) != 0});
    }
    // DefWindowProc does the clean-up raw input expects.
  }
  if (self != nullptr && message == WM_CHAR) {
    self->typed_ += static_cast<char16_t>(wParam);
    return 0;
  }
  if (message == WM_NCDESTROY && self != nullptr) {
    self->hwnd_ = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND WindowAtCentreOf(HWND window) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return nullptr;
  const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return GetAncestor(WindowFromPoint(centre), GA_ROOT);
}

CoverWindowProcess::CoverWindowProcess(const RECT& area) {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  path += L"vemo_cover_window.exe";
  std::wstring commandLine = L"\"" + path + L"\" " + std::to_wstring(area.left) + L" " +
                             std::to_wstring(area.top) + L" " +
                             std::to_wstring(area.right - area.left) + L" " +
                             std::to_wstring(area.bottom - area.top);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process_)) {
    error_ = "could not start vemo_cover_window.exe next to the test program (error " +
             std::to_string(GetLastError()) + ")";
    process_ = {};
  }
}

CoverWindowProcess::~CoverWindowProcess() {
  if (process_.hProcess == nullptr) return;
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, kWaitMs);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  PumpWaiting();
}

bool CoverWindowProcess::WaitUntilForeground() {
  if (!Started()) return false;
  const bool found = PumpUntil([this] {
    HWND foreground = GetForegroundWindow();
    DWORD processId = 0;
    const DWORD thread = GetWindowThreadProcessId(foreground, &processId);
    if (foreground == nullptr || processId != process_.dwProcessId) return false;
    // Activation comes before the focus; wait for both.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus != foreground) return false;
    window_ = foreground;
    return true;
  });
  if (!found) error_ = "the window of vemo_cover_window.exe never became the foreground window";
  return found;
}

}  // namespace vemo::test
