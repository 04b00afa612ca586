// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_window_layout: prints what vemo.exe's window must show, taken from the program's own
// sources, for scripts/test-windows-app: the client area and the controls' rectangles at
// 96 dpi ("NAME X Y WIDTH HEIGHT"), then a line "map" and the default key map, one line each.
//   client 0 0 472 718
//   label 16 19 114 21
//   ...

#include <cstdio>

#include "app/window_layout.h"
#include "core/key_map.h"

namespace {

void Print(const char* name, const vemo::window_layout::Rect& r) {
  std::printf("%s %d %d %d %d\n", name, r.x, r.y, r.width, r.height);
}

}  // namespace

int main() {
  namespace layout = vemo::window_layout;
  Print("client", {0, 0, layout::kClientWidth, layout::kClientHeight});
  Print("label", layout::kLabel1);
  Print("ports", layout::kPortList);
  Print("editor", layout::kEditor);
  Print("status", layout::kStatus);
  std::printf("map\n");
  // The map is ASCII; its CR LF line ends become LF, as the editor shows them.
  for (const char16_t c : vemo::DefaultKeyMapText()) {
    if (c != u'\r') std::putchar(c < 0x80 ? static_cast<char>(c) : '?');
  }
  std::putchar('\n');
  return 0;
}
