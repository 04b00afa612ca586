// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window activation on Windows. Windows lets only the program that owns the foreground hand it
// on; joining that program's input state to ours for the length of one call makes us count
// as that program, so our window may take the foreground.

#include <windows.h>

#include "platform/activate/force_foreground.h"

namespace vemo {

// focus: the window with the keyboard focus while the input is attached; data: passed through.
using TAttachedInputProc = void (*)(HWND focus, void* data);

// The system calls that activation makes. The order and the arguments of these calls are the
// whole design, so tests substitute a set that records them.
struct ActivationCalls {
  DWORD(WINAPI* getCurrentThreadId)();
  HWND(WINAPI* getForegroundWindow)();
  DWORD(WINAPI* getWindowThreadProcessId)(HWND window, LPDWORD processId);
  BOOL(WINAPI* attachThreadInput)(DWORD attached, DWORD attachedTo, BOOL attach);
  HWND(WINAPI* getFocus)();
  void(WINAPI* switchToThisWindow)(HWND window, BOOL altTab);
  BOOL(WINAPI* setWindowPos)(HWND window, HWND after, int x, int y, int width, int height,
                             UINT flags);
};

// The real ones, from user32 and kernel32.
const ActivationCalls& SystemActivationCalls();

// Attaches the foreground window's thread input to the calling thread, calls proc with the
// focus window and data, and detaches again. Failures of the attach are ignored: proc runs and
// the detach is attempted all the same.
void CallWithAttachedInput(TAttachedInputProc proc, void* data,
                           const ActivationCalls& calls = SystemActivationCalls());

// Switches to the window (restoring it when minimized) and puts it on top of the Z order.
void ForceForeground(HWND window, const ActivationCalls& calls = SystemActivationCalls());

}  // namespace vemo
