// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_window_probe TITLE [--close]: what Windows itself says about the top-level window with
// that title, for scripts that run the real vemo.exe under Wine and can only ask X about the
// frame:
//   visible 0|1
//   client WIDTHxHEIGHT     (the client area, in pixels)
//   origin X,Y              (where the client area starts on the screen)
//   dpi N                   (the window's resolution; 96 is unscaled)
//   minimize 0|1 maximize 0|1   (the caption's buttons)
// --close then asks the window to close, as its caption's close button does.
// Exits 1, printing nothing, when there is no such window.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int main() {
  // The wide command line: a title need not be in the ANSI code page.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const bool close = argv != nullptr && argc == 3 && lstrcmpW(argv[2], L"--close") == 0;
  if (argv == nullptr || (argc != 2 && !close)) {
    std::fprintf(stderr, "usage: vemo_window_probe TITLE [--close]\n");
    return 2;
  }
  HWND hwnd = FindWindowW(nullptr, argv[1]);
  LocalFree(argv);
  if (hwnd == nullptr) return 1;

  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  HDC screen = GetDC(hwnd);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(hwnd, screen);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);

  std::printf("visible %d\n", IsWindowVisible(hwnd) ? 1 : 0);
  std::printf("client %ldx%ld\n", client.right - client.left, client.bottom - client.top);
  std::printf("origin %ld,%ld\n", origin.x, origin.y);
  std::printf("dpi %d\n", dpi);
  std::printf("minimize %d maximize %d\n", (style & WS_MINIMIZEBOX) != 0 ? 1 : 0,
              (style & WS_MAXIMIZEBOX) != 0 ? 1 : 0);
  if (close && !PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0)) return 3;
  return 0;
}
