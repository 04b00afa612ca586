// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which evdev key types each digit, letter and punctuation key in a keyboard layout, so that
// the uinput output presses the key that carries it there, as the XTest output does on X11:
// a key that has the keysym (x11_key_syms.h) at its first level, else one that has it at a
// higher level (without Shift: the key labelled "&/1" for 1 on a French layout), else the key
// at the US position. Every other key (Space, F5, the arrows, the numpad, the modifiers) is at
// the same place on every layout and keeps its US code (evdev_key_codes.h).
// Values only: make them on any thread, read them on any number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/key_output.h"

struct xkb_keymap;

namespace vemo {

// The keys whose place depends on the layout: digits, letters and the punctuation keys.
constexpr bool IsLayoutKey(VirtualKey key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 0xBA && key <= 0xC0) ||
         (key >= 0xDB && key <= 0xDE);
}

// The keys a layout may put a digit, letter or punctuation on: the typing block of a
// 105-key keyboard (Esc to F12, the key beside the left Shift, the numpad), and the two extra
// keys of a Japanese one. The uinput keyboard declares them all, as a real keyboard does.
constexpr bool IsTypingKeyCode(int code) {
  return (code >= 1 && code <= 88) || code == 89 /* KEY_RO */ || code == 124 /* KEY_YEN */;
}

// What /etc/default/keyboard and the XKB rules call a keyboard configuration.
struct KeyboardNames {
  std::string model;
  std::string layout;
  std::string variant;
  std::string options;
};

class KeyPositions {
 public:
  // Every key at its US position.
  KeyPositions();
  // The keys of layout (group) `layout` of `keymap`. `name` says which one it is.
  KeyPositions(xkb_keymap* keymap, std::uint32_t layout, std::string name);

  // The evdev code that types `key`; 0 for a value vemo does not send.
  int EvdevCodeOf(VirtualKey key) const { return key < codes_.size() ? codes_[key] : 0; }
  // The layout's short name ("fr"); empty for US positions.
  const std::string& Name() const { return name_; }

  bool operator==(const KeyPositions&) const = default;

 private:
  std::array<std::uint16_t, 256> codes_{};
  std::string name_;
};

// The first layout of `names`, built from the system's XKB data (xkb-data); nullopt when
// xkbcommon cannot build it (an unknown layout, no XKB data).
std::optional<KeyPositions> KeyPositionsFromNames(const KeyboardNames& names);

}  // namespace vemo
