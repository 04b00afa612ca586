// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_cover_window LEFT TOP WIDTH HEIGHT: a window of another process over the given area that
// takes the foreground and keeps it until it is closed. The activation tests need the
// foreground to belong to someone else, as it does when the user works in another program.

#include <windows.h>

#include <cstdlib>

namespace {

// Ends the process even when nobody closes it, so that a crashed test leaves nothing behind.
constexpr UINT kLifetimeMs = 60000;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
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
  if (argc != 5) return 2;
  const int left = std::atoi(argv[1]);
  const int top = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_HIGHLIGHT);
  windowClass.lpszClassName = L"VemoTestCoverWindow";
  if (RegisterClassExW(&windowClass) == 0) return 3;

  // A little larger than the area on every side, so that it covers the whole of it.
  HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"vemo cover window", WS_POPUP,
                              left - 20, top - 20, width + 40, height + 40, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  if (hwnd == nullptr) return 4;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  SetTimer(hwnd, 1, kLifetimeMs, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
