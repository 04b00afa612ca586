// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Evdev key codes of the keys vemo sends, by their position on a US keyboard. uinput sends
// them as they are; the XTest output falls back to them (X keycode = evdev code + 8) where the
// layout has no key for a digit or letter.

#include <linux/input-event-codes.h>

#include <cstdio>
#include <string>

#include "core/key_output.h"

namespace vemo {

// The evdev code of the US key for '0'..'9' / 'A'..'Z', or 0 for any other value.
constexpr int EvdevKeyCodeOf(VirtualKey key) {
  constexpr int kDigits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                               KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  constexpr int kLetters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  if (key >= 0x30 && key <= 0x39) return kDigits[key - 0x30];
  if (key >= 0x41 && key <= 0x5A) return kLetters[key - 0x41];
  return 0;
}

// What both Linux outputs say when asked to send any other value.
inline std::string NotSendableKeyError(VirtualKey key) {
  char text[160];
  std::snprintf(text, sizeof text, "虚拟键 0x%04X 不是数字键或字母键：请在键位表中使用数字或字母",
                unsigned{key});
  return text;
}

// X servers number keys as the evdev code plus 8 (the evdev/libinput drivers, Xvfb, Xwayland).
inline constexpr int kEvdevToXKeycodeOffset = 8;

}  // namespace vemo
