// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/activate/force_foreground_windows.h"

namespace vemo {

namespace {

// "Yes" for the BOOL arguments below, passed as the value with all bits set.
constexpr BOOL kAllBitsSet = -1;

// Detaches on every way out of CallWithAttachedInput, an exception from the callback included.
class InputDetach {
 public:
  InputDetach(const ActivationCalls& calls, DWORD foreground, DWORD own)
      : calls_(calls), foreground_(foreground), own_(own) {}
  ~InputDetach() { calls_.attachThreadInput(foreground_, own_, 0); }
  InputDetach(const InputDetach&) = delete;
  InputDetach& operator=(const InputDetach&) = delete;

 private:
  const ActivationCalls& calls_;
  DWORD foreground_;
  DWORD own_;
};

struct SwitchRequest {
  HWND window;
  const ActivationCalls* calls;
};

void SwitchToWindow(HWND /*focus*/, void* data) {
  const auto* request = static_cast<const SwitchRequest*>(data);
  request->calls->switchToThisWindow(request->window, kAllBitsSet);
  request->calls->setWindowPos(request->window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

}  // namespace

const ActivationCalls& SystemActivationCalls() {
  static const ActivationCalls calls{
      &::GetCurrentThreadId, &::GetForegroundWindow, &::GetWindowThreadProcessId,
      &::AttachThreadInput,  &::GetFocus,            &::SwitchToThisWindow,
      &::SetWindowPos,
  };
  return calls;
}

void CallWithAttachedInput(TAttachedInputProc proc, void* data, const ActivationCalls& calls) {
  const DWORD own = calls.getCurrentThreadId();
  const DWORD foreground = calls.getWindowThreadProcessId(calls.getForegroundWindow(), nullptr);
  // No foreground window (id 0) or one of our own thread: the attach fails, and nobody asks.
  calls.attachThreadInput(foreground, own, kAllBitsSet);
  const InputDetach detach(calls, foreground, own);
  HWND focus = calls.getFocus();
  proc(focus, data);
}

void ForceForeground(HWND window, const ActivationCalls& calls) {
  SwitchRequest request{window, &calls};
  CallWithAttachedInput(&SwitchToWindow, &request, calls);
}

void ForceForeground(std::uintptr_t nativeWindow) {
  ForceForeground(reinterpret_cast<HWND>(nativeWindow));
}

}  // namespace vemo
