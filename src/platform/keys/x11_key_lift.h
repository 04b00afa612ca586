// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Undoing what a vemo that ended without cleaning up left on an X display: the keys it held
// through XTest, and their repeat that it turned off. Used by the watcher the moment vemo dies
// (x11_key_guard.h) and by the next start for what nobody lifted (x11_key_record.h).
//
// A key is released only while the XTest keyboard holds it: a key down on a real keyboard, or
// up already, is left alone. Any process may call it; it opens a connection of its own.

#include <bitset>
#include <cstddef>
#include <string>

namespace vemo {

using KeycodeSet = std::bitset<256>;

// A set as it travels to the watcher and into the record: one bit per keycode, 32 bytes.
inline constexpr std::size_t kKeycodeSetBytes = 32;
inline void PutKeycodeSet(const KeycodeSet& set, char* out) {
  for (std::size_t code = 0; code < set.size(); ++code) {
    if (set.test(code)) out[code / 8] = static_cast<char>(out[code / 8] | (1 << (code % 8)));
  }
}
inline KeycodeSet GetKeycodeSet(const char* in) {
  KeycodeSet set;
  for (std::size_t code = 0; code < set.size(); ++code) {
    const unsigned byte = static_cast<unsigned char>(in[code / 8]);
    if (((byte >> (code % 8)) & 1u) != 0) set.set(code);
  }
  return set;
}

// Releases the keys of `down` that XTest holds on `display` now and turns repeat back on for
// `repeatOff`. Looks again a moment later for a press that was still on its way. Does nothing
// when the display cannot be opened (a server that is gone holds no key).
void LiftHeldKeys(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff);

}  // namespace vemo
