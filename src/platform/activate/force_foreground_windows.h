#pragma once
// Window activation on Windows. Windows lets only the program that owns the foreground hand it
// on; joining that program's input state to ours for the length of one call makes us count
// as that program, so our window may take the foreground.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "force_foreground.h"

namespace vemo {

// focus: the window with the keyboard focus while the input is attached; data: passed through.
using TAttachedInputProc = void (*)(HWND focus, void* data);

// Attaches the foreground window's thread input to the calling thread, calls proc with the
// focus window and data, and detaches again. Failures of the attach are ignored: proc runs and
// the detach is attempted all the same.
void CallWithAttachedInput(TAttachedInputProc proc, void* data);

// Switches to the window (restoring it when minimized) and puts it on top of the Z order.
void ForceForeground(HWND window);

}  // namespace vemo
