// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Undoing what a vemo that ended without cleaning up left on an X display: the keys it held
// through XTest, and their repeat that it turned off. Used by the watcher the moment vemo dies
// (x11_key_guard.h) and by the next start for what nobody lifted (x11_key_record.h).
//
// A key is released only while the XTest keyboard holds it: a key down on a real keyboard, or
// up already, is left alone. Any process may call it; it opens a connection of its own.

#include <bitset>
#include <string>

namespace vemo {

using KeycodeSet = std::bitset<256>;

// Releases the keys of `down` that XTest holds on `display` now and turns repeat back on for
// `repeatOff`. Looks again a moment later for a press that was still on its way. Does nothing
// when the display cannot be opened (a server that is gone holds no key).
void LiftHeldKeys(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff);

}  // namespace vemo
