// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_group_keycodes.h"

#include <X11/XKBlib.h>

namespace vemo {

X11GroupKeycodes::~X11GroupKeycodes() { Forget(); }

void X11GroupKeycodes::Forget() {
  if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
  keymap_ = nullptr;
  group_ = -1;
}

bool X11GroupKeycodes::Load() {
  if (keymap_ == nullptr) keymap_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (keymap_ == nullptr) return false;
  if (group_ < 0) {
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    group_ = state.group;  // the effective group: base, latched and locked together
  }
  return true;
}

KeyCode X11GroupKeycodes::Find(KeySym keysym) {
  if (!Load()) return 0;
  for (int level = 0; level < 2; ++level) {
    for (int code = keymap_->min_key_code; code <= keymap_->max_key_code; ++code) {
      const int groups = XkbKeyNumGroups(keymap_, code);
      if (groups == 0) continue;
      int group = group_;
      if (group >= groups) {
        const unsigned info = XkbKeyGroupInfo(keymap_, code);
        switch (XkbOutOfRangeGroupAction(info)) {
          case XkbRedirectIntoRange:
            group = XkbOutOfRangeGroupNumber(info);
            if (group >= groups) group = 0;
            break;
          case XkbClampIntoRange:
            group = groups - 1;
            break;
          default:
            group %= groups;
        }
      }
      if (level >= XkbKeyGroupWidth(keymap_, code, group)) continue;
      if (XkbKeySymEntry(keymap_, code, level, group) == keysym) return static_cast<KeyCode>(code);
    }
  }
  return 0;
}

}  // namespace vemo
