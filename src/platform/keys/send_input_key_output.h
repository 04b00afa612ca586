// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key output for Windows: each keystroke is one keyboard INPUT record handed to SendInput,
// which Windows delivers to whichever window has the keyboard focus.

#include <windows.h>

#include <string>

#include "core/key_output.h"
#include "platform/keys/key_output_choice.h"

namespace vemo {

// A key vemo sends and its scan code (set 1, as a keyboard reports it and DirectInput numbers
// it). `extended`: the key's scan code comes after an E0 prefix, which tells the arrows and
// the keys above them from the numpad's keys of the same scan code (8 and Up are both 0x48),
// and the left Windows key from nothing. `layout`: which key this is depends on the keyboard
// layout (digits, letters, punctuation), so the layout's own scan code is used, and the US one
// only where the layout has none.
struct ScanCodeKey {
  VirtualKey key;
  WORD scanCode;
  bool extended;
  bool layout;
};

// Every key vemo sends (IsSendableKey).
inline constexpr ScanCodeKey kScanCodeKeys[] = {
    {'1', 0x02, false, true}, {'2', 0x03, false, true}, {'3', 0x04, false, true},
    {'4', 0x05, false, true}, {'5', 0x06, false, true}, {'6', 0x07, false, true},
    {'7', 0x08, false, true}, {'8', 0x09, false, true}, {'9', 0x0A, false, true},
    {'0', 0x0B, false, true},
    {'Q', 0x10, false, true}, {'W', 0x11, false, true}, {'E', 0x12, false, true},
    {'R', 0x13, false, true}, {'T', 0x14, false, true}, {'Y', 0x15, false, true},
    {'U', 0x16, false, true}, {'I', 0x17, false, true}, {'O', 0x18, false, true},
    {'P', 0x19, false, true}, {'A', 0x1E, false, true}, {'S', 0x1F, false, true},
    {'D', 0x20, false, true}, {'F', 0x21, false, true}, {'G', 0x22, false, true},
    {'H', 0x23, false, true}, {'J', 0x24, false, true}, {'K', 0x25, false, true},
    {'L', 0x26, false, true}, {'Z', 0x2C, false, true}, {'X', 0x2D, false, true},
    {'C', 0x2E, false, true}, {'V', 0x2F, false, true}, {'B', 0x30, false, true},
    {'N', 0x31, false, true}, {'M', 0x32, false, true},
    {VK_OEM_1, 0x27, false, true}, {VK_OEM_PLUS, 0x0D, false, true},
    {VK_OEM_COMMA, 0x33, false, true}, {VK_OEM_MINUS, 0x0C, false, true},
    {VK_OEM_PERIOD, 0x34, false, true}, {VK_OEM_2, 0x35, false, true},
    {VK_OEM_3, 0x29, false, true}, {VK_OEM_4, 0x1A, false, true},
    {VK_OEM_5, 0x2B, false, true}, {VK_OEM_6, 0x1B, false, true},
    {VK_OEM_7, 0x28, false, true},
    {VK_SPACE, 0x39, false, false}, {VK_RETURN, 0x1C, false, false},
    {VK_TAB, 0x0F, false, false}, {VK_ESCAPE, 0x01, false, false},
    {VK_BACK, 0x0E, false, false},
    {VK_PRIOR, 0x49, true, false}, {VK_NEXT, 0x51, true, false},
    {VK_END, 0x4F, true, false}, {VK_HOME, 0x47, true, false},
    {VK_LEFT, 0x4B, true, false}, {VK_UP, 0x48, true, false},
    {VK_RIGHT, 0x4D, true, false}, {VK_DOWN, 0x50, true, false},
    {VK_INSERT, 0x52, true, false}, {VK_DELETE, 0x53, true, false},
    {VK_NUMPAD0, 0x52, false, false}, {VK_NUMPAD1, 0x4F, false, false},
    {VK_NUMPAD2, 0x50, false, false}, {VK_NUMPAD3, 0x51, false, false},
    {VK_NUMPAD4, 0x4B, false, false}, {VK_NUMPAD5, 0x4C, false, false},
    {VK_NUMPAD6, 0x4D, false, false}, {VK_NUMPAD7, 0x47, false, false},
    {VK_NUMPAD8, 0x48, false, false}, {VK_NUMPAD9, 0x49, false, false},
    {VK_F1, 0x3B, false, false}, {VK_F2, 0x3C, false, false}, {VK_F3, 0x3D, false, false},
    {VK_F4, 0x3E, false, false}, {VK_F5, 0x3F, false, false}, {VK_F6, 0x40, false, false},
    {VK_F7, 0x41, false, false}, {VK_F8, 0x42, false, false}, {VK_F9, 0x43, false, false},
    {VK_F10, 0x44, false, false}, {VK_F11, 0x57, false, false}, {VK_F12, 0x58, false, false},
    {VK_LSHIFT, 0x2A, false, false}, {VK_LCONTROL, 0x1D, false, false},
    {VK_LMENU, 0x38, false, false}, {VK_LWIN, 0x5B, true, false},
};

// The row of `key` in kScanCodeKeys; null for a key vemo does not send.
const ScanCodeKey* ScanCodeKeyOf(VirtualKey key);

// The record for one keystroke: type INPUT_KEYBOARD, wVk the key, wScan its scan code (above),
// dwFlags KEYEVENTF_KEYUP for a release and 0 for a press, plus KEYEVENTF_EXTENDEDKEY for an
// extended key; every other byte is zero. Games read the scan code (raw input, DirectInput):
// without it they see no key. KEYEVENTF_SCANCODE is not needed for that
// (tests/windows/game_input_test.cpp); without it Windows keeps wVk as given instead of
// deriving a key from the scan code, so a numpad digit is that digit whatever NumLock says.
// A modifier is a keystroke of its own, sent before the key it modifies.
INPUT KeyboardInputOf(VirtualKey key, KeyAction action);

// Windows' own text for an error code from GetLastError, in UTF-8, without the trailing line
// break; empty when Windows has none.
std::string WindowsErrorText(DWORD error);

class WindowsKeyGuard;

class SendInputKeyOutput final : public KeyOutput {
 public:
  // The signature of ::SendInput. Tests pass a stand-in to see the record and to make it refuse.
  using SendInputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);

  // `guard` (null: none) hears of each key before it goes down and after it came up, and must
  // outlive the output.
  explicit SendInputKeyOutput(SendInputFunction sendInput = &::SendInput, WindowsKeyGuard* guard = nullptr);

  bool Send(VirtualKey key, KeyAction action) override;
  // Whether a target accepts keystrokes is only known per keystroke; Send reports that.
  bool Working() const override { return true; }
  std::string Name() const override { return std::string(KeyBackendName(KeyBackend::SendInput)); }
  std::string LastError() const override { return lastError_; }

 private:
  SendInputFunction sendInput_;
  WindowsKeyGuard* guard_;
  std::string lastError_;
};

}  // namespace vemo
