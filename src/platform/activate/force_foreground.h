// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings a top-level window of ours to the front with the focus, even while another program
// holds it, restoring it when minimized. The handle is the native window id (an X11 Window
// or a Windows HWND).

#include <cstdint>

namespace vemo {

void ForceForeground(std::uintptr_t nativeWindow);

}  // namespace vemo
