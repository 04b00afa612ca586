// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X keysym that names each key vemo sends: the XTest output presses the key that has this
// keysym in the current layout. Digits and letters are named by their unshifted keysym (an
// upper-case letter's keysym would need Shift), so a chord's Shift comes only from Shift_L.

#include <X11/keysym.h>

#include "core/key_output.h"

namespace vemo {

struct X11Key {
  VirtualKey key;
  unsigned long keysym;
};

// Every key vemo sends (IsSendableKey) and its keysym.
inline constexpr X11Key kX11Keys[] = {
    {'0', XK_0}, {'1', XK_1}, {'2', XK_2}, {'3', XK_3}, {'4', XK_4},
    {'5', XK_5}, {'6', XK_6}, {'7', XK_7}, {'8', XK_8}, {'9', XK_9},
    {'A', XK_a}, {'B', XK_b}, {'C', XK_c}, {'D', XK_d}, {'E', XK_e}, {'F', XK_f},
    {'G', XK_g}, {'H', XK_h}, {'I', XK_i}, {'J', XK_j}, {'K', XK_k}, {'L', XK_l},
    {'M', XK_m}, {'N', XK_n}, {'O', XK_o}, {'P', XK_p}, {'Q', XK_q}, {'R', XK_r},
    {'S', XK_s}, {'T', XK_t}, {'U', XK_u}, {'V', XK_v}, {'W', XK_w}, {'X', XK_x},
    {'Y', XK_y}, {'Z', XK_z},
    {0x20, XK_space}, {0x0D, XK_Return}, {0x09, XK_Tab}, {0x1B, XK_Escape},
    {0x08, XK_BackSpace},
    {0x21, XK_Prior}, {0x22, XK_Next}, {0x23, XK_End}, {0x24, XK_Home},
    {0x25, XK_Left}, {0x26, XK_Up}, {0x27, XK_Right}, {0x28, XK_Down},
    {0x2D, XK_Insert}, {0x2E, XK_Delete},
    {0x60, XK_KP_0}, {0x61, XK_KP_1}, {0x62, XK_KP_2}, {0x63, XK_KP_3}, {0x64, XK_KP_4},
    {0x65, XK_KP_5}, {0x66, XK_KP_6}, {0x67, XK_KP_7}, {0x68, XK_KP_8}, {0x69, XK_KP_9},
    {0x70, XK_F1}, {0x71, XK_F2}, {0x72, XK_F3}, {0x73, XK_F4}, {0x74, XK_F5},
    {0x75, XK_F6}, {0x76, XK_F7}, {0x77, XK_F8}, {0x78, XK_F9}, {0x79, XK_F10},
    {0x7A, XK_F11}, {0x7B, XK_F12},
    {0xBA, XK_semicolon}, {0xBB, XK_equal}, {0xBC, XK_comma}, {0xBD, XK_minus},
    {0xBE, XK_period}, {0xBF, XK_slash}, {0xC0, XK_grave}, {0xDB, XK_bracketleft},
    {0xDC, XK_backslash}, {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
    {0xA0, XK_Shift_L}, {0xA2, XK_Control_L}, {0xA4, XK_Alt_L}, {0x5B, XK_Super_L},
};

// The keysym of a key vemo sends; 0 (NoSymbol) for any other value.
constexpr unsigned long X11KeySymOf(VirtualKey key) {
  for (const X11Key& row : kX11Keys) {
    if (row.key == key) return row.keysym;
  }
  return 0;
}

// The numpad digits: the XTest output makes them type digits whatever NumLock says.
constexpr bool IsNumpadDigit(VirtualKey key) { return key >= 0x60 && key <= 0x69; }

}  // namespace vemo
