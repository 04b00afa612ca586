// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_key_recorder SECONDS: a window that takes the foreground and prints each key message it
// receives, "down VK SCAN" or "up VK SCAN" (hexadecimal), after a line "ready". It ends at the
// first key release or after SECONDS. The test of the whole path in the VM reads it: keys that
// vemo.exe sends for MIDI input must reach a Wine window with the focus.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      std::printf("%s %02x %02x\n", message == WM_KEYDOWN ? "down" : "up", static_cast<unsigned>(wParam),
                  static_cast<unsigned>((lParam >> 16) & 0xff));
      if (message == WM_KEYUP) DestroyWindow(hwnd);
      return 0;
    case WM_TIMER:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // read while it runs

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VemoTestKeyRecorder";
  if (RegisterClassExW(&windowClass) == 0) return 3;
  HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"vemo key recorder", WS_OVERLAPPEDWINDOW, 40, 40,
                              320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (hwnd == nullptr) return 4;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  std::printf("ready %d\n", GetForegroundWindow() == hwnd ? 1 : 0);
  SetTimer(hwnd, 1, static_cast<UINT>(std::atoi(argv[1])) * 1000, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
