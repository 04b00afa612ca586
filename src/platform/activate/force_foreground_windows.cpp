#include "force_foreground_windows.h"

namespace vemo {

namespace {

// "Yes" for the BOOL arguments below, passed as the value with all bits set.
constexpr BOOL kAllBitsSet = -1;

// Detaches on every way out of CallWithAttachedInput, an exception from the callback included.
class InputDetach {
 public:
  InputDetach(DWORD foreground, DWORD own) : foreground_(foreground), own_(own) {}
  ~InputDetach() { AttachThreadInput(foreground_, own_, 0); }
  InputDetach(const InputDetach&) = delete;
  InputDetach& operator=(const InputDetach&) = delete;

 private:
  DWORD foreground_;
  DWORD own_;
};

void SwitchToWindow(HWND /*focus*/, void* data) {
  HWND window = *static_cast<HWND*>(data);
  SwitchToThisWindow(window, kAllBitsSet);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

}  // namespace

void CallWithAttachedInput(TAttachedInputProc proc, void* data) {
  const DWORD own = GetCurrentThreadId();
  const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  // No foreground window (id 0) or one of our own thread: the attach fails and is not asked.
  AttachThreadInput(foreground, own, kAllBitsSet);
  const InputDetach detach(foreground, own);
  HWND focus = GetFocus();
  proc(focus, data);
}

void ForceForeground(HWND window) {
  HWND target = window;
  CallWithAttachedInput(&SwitchToWindow, &target);
}

void ForceForeground(std::uintptr_t nativeWindow) {
  ForceForeground(reinterpret_cast<HWND>(nativeWindow));
}

}  // namespace vemo
