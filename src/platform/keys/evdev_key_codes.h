// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Evdev key codes of the keys vemo sends, by their position on a US keyboard. uinput sends
// them as they are; the XTest output falls back to them (X keycode = evdev code + 8) where the
// layout has no key for a virtual key.

#include <linux/input-event-codes.h>

#include <cstdio>
#include <string>

#include "core/key_output.h"

namespace vemo {

struct EvdevKey {
  VirtualKey key;
  int code;
};

// Every key vemo sends (IsSendableKey) and its evdev code. The numpad digits are the keypad's
// keys: what they type depends on NumLock, as for the keys of a real keyboard.
inline constexpr EvdevKey kEvdevKeys[] = {
    {'0', KEY_0}, {'1', KEY_1}, {'2', KEY_2}, {'3', KEY_3}, {'4', KEY_4},
    {'5', KEY_5}, {'6', KEY_6}, {'7', KEY_7}, {'8', KEY_8}, {'9', KEY_9},
    {'A', KEY_A}, {'B', KEY_B}, {'C', KEY_C}, {'D', KEY_D}, {'E', KEY_E}, {'F', KEY_F},
    {'G', KEY_G}, {'H', KEY_H}, {'I', KEY_I}, {'J', KEY_J}, {'K', KEY_K}, {'L', KEY_L},
    {'M', KEY_M}, {'N', KEY_N}, {'O', KEY_O}, {'P', KEY_P}, {'Q', KEY_Q}, {'R', KEY_R},
    {'S', KEY_S}, {'T', KEY_T}, {'U', KEY_U}, {'V', KEY_V}, {'W', KEY_W}, {'X', KEY_X},
    {'Y', KEY_Y}, {'Z', KEY_Z},
    {0x20, KEY_SPACE}, {0x0D, KEY_ENTER}, {0x09, KEY_TAB}, {0x1B, KEY_ESC},
    {0x08, KEY_BACKSPACE},
    {0x21, KEY_PAGEUP}, {0x22, KEY_PAGEDOWN}, {0x23, KEY_END}, {0x24, KEY_HOME},
    {0x25, KEY_LEFT}, {0x26, KEY_UP}, {0x27, KEY_RIGHT}, {0x28, KEY_DOWN},
    {0x2D, KEY_INSERT}, {0x2E, KEY_DELETE},
    {0x60, KEY_KP0}, {0x61, KEY_KP1}, {0x62, KEY_KP2}, {0x63, KEY_KP3}, {0x64, KEY_KP4},
    {0x65, KEY_KP5}, {0x66, KEY_KP6}, {0x67, KEY_KP7}, {0x68, KEY_KP8}, {0x69, KEY_KP9},
    {0x70, KEY_F1}, {0x71, KEY_F2}, {0x72, KEY_F3}, {0x73, KEY_F4}, {0x74, KEY_F5},
    {0x75, KEY_F6}, {0x76, KEY_F7}, {0x77, KEY_F8}, {0x78, KEY_F9}, {0x79, KEY_F10},
    {0x7A, KEY_F11}, {0x7B, KEY_F12},
    {0xBA, KEY_SEMICOLON}, {0xBB, KEY_EQUAL}, {0xBC, KEY_COMMA}, {0xBD, KEY_MINUS},
    {0xBE, KEY_DOT}, {0xBF, KEY_SLASH}, {0xC0, KEY_GRAVE}, {0xDB, KEY_LEFTBRACE},
    {0xDC, KEY_BACKSLASH}, {0xDD, KEY_RIGHTBRACE}, {0xDE, KEY_APOSTROPHE},
    {0xA0, KEY_LEFTSHIFT}, {0xA2, KEY_LEFTCTRL}, {0xA4, KEY_LEFTALT}, {0x5B, KEY_LEFTMETA},
};

// The evdev code of the US key for a virtual key vemo sends, or 0 for any other value.
constexpr int EvdevKeyCodeOf(VirtualKey key) {
  for (const EvdevKey& row : kEvdevKeys) {
    if (row.key == key) return row.code;
  }
  return 0;
}

// What both Linux outputs say when asked to send any other value.
inline std::string NotSendableKeyError(VirtualKey key) {
  char text[200];
  std::snprintf(text, sizeof text,
                "虚拟键 0x%04X 不是 vemo 能发送的键：请在键位表中使用数字、字母或 {键名}",
                unsigned{key});
  return text;
}

// X servers number keys as the evdev code plus 8 (the evdev/libinput drivers, Xvfb, Xwayland).
inline constexpr int kEvdevToXKeycodeOffset = 8;

}  // namespace vemo
