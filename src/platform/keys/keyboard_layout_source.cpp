// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/keyboard_layout_source.h"

#include <cstdlib>

#include "platform/keys/system_keyboard_layout.h"
#include "platform/keys/wayland_keyboard_layout.h"
#include "platform/keys/x11_keyboard_layout.h"

namespace vemo {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

KeyboardLayoutSources OpenSessionKeyboardLayouts() {
  KeyboardLayoutSources sources;
  bool compositorKnowsLayout = false;
  // Without WAYLAND_DISPLAY libwayland would try "wayland-0", which may be another session's.
  if (IsSet("WAYLAND_DISPLAY")) {
    if (auto wayland = WaylandKeyboardLayout::Open()) {
      compositorKnowsLayout = wayland->Current() != nullptr;
      sources.push_back(std::move(wayland));
    }
  }
  // Xwayland has the compositor's keymap anyway, and some desktops start it only for a client.
  if (IsSet("DISPLAY") && !compositorKnowsLayout) {
    if (auto x11 = X11KeyboardLayout::Open()) sources.push_back(std::move(x11));
  }
  if (auto names = SystemKeyboardNames()) sources.push_back(std::make_unique<SystemKeyboardLayout>(std::move(*names)));
  return sources;
}

}  // namespace vemo
