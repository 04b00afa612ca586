// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the uinput output learns the user's keyboard layout: the Wayland compositor's keymap,
// the X server's, the system's keyboard configuration, in that order, else US positions.
// Threading: a source and the chain are used from one thread, the one that sends the keys.
// Current() never blocks on another process for long: it reads only what has already arrived.

#include <memory>
#include <vector>

#include "platform/keys/xkb_key_positions.h"

namespace vemo {

class KeyboardLayoutSource {
 public:
  virtual ~KeyboardLayoutSource() = default;
  // The positions of the layout in use now, after taking in what changed since the last call
  // (a new keymap, another layout chosen); null while this source knows no keymap.
  virtual const KeyPositions* Current() = 0;
};

// A layout that does not change: the system's configuration, or a test's.
class FixedKeyboardLayout final : public KeyboardLayoutSource {
 public:
  explicit FixedKeyboardLayout(KeyPositions positions) : positions_(std::move(positions)) {}
  const KeyPositions* Current() override { return &positions_; }

 private:
  KeyPositions positions_;
};

using KeyboardLayoutSources = std::vector<std::unique_ptr<KeyboardLayoutSource>>;

// The first source that knows a keymap, else US positions.
class KeyboardLayoutChain {
 public:
  explicit KeyboardLayoutChain(KeyboardLayoutSources sources) : sources_(std::move(sources)) {}

  const KeyPositions& Current() {
    for (const auto& source : sources_) {
      if (const KeyPositions* positions = source->Current()) return *positions;
    }
    return us_;
  }
  // No source could be opened: keys go by US positions for good.
  bool Empty() const { return sources_.empty(); }

 private:
  KeyboardLayoutSources sources_;
  KeyPositions us_;
};

// This session's sources, best first: the compositor named by WAYLAND_DISPLAY, the X server
// named by DISPLAY, /etc/default/keyboard. One that cannot be opened is left out.
KeyboardLayoutSources OpenSessionKeyboardLayouts();

}  // namespace vemo
