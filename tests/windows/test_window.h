// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real top-level windows for the Windows tests, a bounded message pump, and a second process
// whose window can cover ours. Under Wine these need an X display (DISPLAY).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vemo::test {

// Long enough for a slow Wine start; only ever reached when something is broken.
inline constexpr DWORD kWaitMs = 10000;

// Dispatches messages until done() holds or timeoutMs pass; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs);

// Dispatches whatever is waiting now.
void PumpWaiting();

struct KeyMessage {
  UINT message;  // WM_KEYDOWN or WM_KEYUP (WM_SYSKEYDOWN, WM_SYSKEYUP: Alt, F10)
  WPARAM key;    // the virtual-key code
  bool operator==(const KeyMessage&) const = default;
};

// A key as raw input reports it (RAWKEYBOARD), the way many games read the keyboard.
struct RawKey {
  USHORT makeCode;  // the scan code
  USHORT key;       // the virtual-key code
  bool down;
  bool extended = false;  // RI_KEY_E0: an arrow, not the numpad key of the same scan code
  bool operator==(const RawKey&) const = default;
};

// A visible top-level window of this thread that records the key messages it receives.
class RecordingWindow {
 public:
  RecordingWindow(int left, int top, int width, int height);
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  // Why the window could not be created, for a failing test's message.
  std::string CreateError() const { return createError_; }
  const std::vector<KeyMessage>& Keys() const { return keys_; }
  // The scan code of each key message in Keys() (lParam bits 16-23).
  const std::vector<UINT>& KeyScanCodes() const { return keyScanCodes_; }
  // Keyboard raw input (WM_INPUT), once ReadRawKeyboard() has asked for it.
  const std::vector<RawKey>& RawKeys() const { return rawKeys_; }
  // The characters the key messages typed (WM_CHAR), as the window's program would see them.
  const std::u16string& Typed() const { return typed_; }
  void ClearKeys() {
    keys_.clear();
    keyScanCodes_.clear();
    rawKeys_.clear();
    typed_.clear();
  }

  // Registers the window for keyboard raw input; false if Windows refused.
  bool ReadRawKeyboard();

  // Makes the window the foreground window with the keyboard focus; false if it did not get it.
  bool TakeFocus();

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  std::string createError_;
  std::vector<KeyMessage> keys_;
  std::vector<UINT> keyScanCodes_;
  std::vector<RawKey> rawKeys_;
  std::u16string typed_;
};

// The window at the centre of a window's rectangle, as the user would see it.
HWND WindowAtCentreOf(HWND window);

// vemo_cover_window.exe, started next to this program: it opens a window over the given
// rectangle and takes the foreground. Closed and waited for on destruction.
class CoverWindowProcess {
 public:
  explicit CoverWindowProcess(const RECT& area);
  ~CoverWindowProcess();
  CoverWindowProcess(const CoverWindowProcess&) = delete;
  CoverWindowProcess& operator=(const CoverWindowProcess&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }
  // Waits until the process's window is the foreground window with the keyboard focus; false
  // if it never was.
  bool WaitUntilForeground();
  HWND Window() const { return window_; }
  std::string Error() const { return error_; }

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  std::string error_;
};

}  // namespace vemo::test
