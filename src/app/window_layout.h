// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's client area and its controls at 96 dpi (Qt scales logical pixels itself),
// in one place: the window lays itself out from these, and the Windows program's test reads
// them from a program that prints them (tests/windows/window_layout.cpp). No Qt here, so that
// a build without Qt can print them too.

namespace vemo::window_layout {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The designed controls keep their places; the status area goes under the editor, and the
// client area is as much taller as the area is high with one line per row and no notice.
inline constexpr int kClientWidth = 472;
inline constexpr Rect kLabel1{16, 19, 114, 21};
inline constexpr Rect kPortList{136, 16, 321, 29};  // anchored left, top, right
inline constexpr Rect kEditor{8, 51, 441, 497};     // anchored on all four sides
inline constexpr Rect kStatusArea{8, 548, 441, 170};  // anchored left, bottom, right
inline constexpr int kClientHeight = kStatusArea.y + kStatusArea.height;
inline constexpr Rect kStatus{8, 548, 441, 21};  // the status area's first row: the port
// The smallest client area: the port list keeps room for a name, the editor for a few lines.
inline constexpr int kMinClientWidth = 320;
inline constexpr int kMinEditorHeight = 88;

}  // namespace vemo::window_layout
