// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_lift.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include "platform/keys/x11_key_repeat.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {
namespace {

// The keys the XTest keyboard holds (XInput 1 asks a slave device for its own keys); where the
// server cannot tell, the keys down on any keyboard.
KeycodeSet XTestKeysDown(Display* display) {
  const int id = XTestKeyboardId(display);
  if (id >= 0) {
    if (XDevice* device = XOpenDevice(display, static_cast<XID>(id))) {
      KeycodeSet down;
      bool known = false;
      if (XDeviceState* state = XQueryDeviceState(display, device)) {
        auto* item = reinterpret_cast<char*>(state->data);
        for (int i = 0; i < state->num_classes; ++i) {
          auto* cls = reinterpret_cast<XInputClass*>(item);
          if (cls->c_class == KeyClass) {
            down = GetKeycodeSet(reinterpret_cast<XKeyState*>(cls)->keys);
            known = true;
          }
          item += cls->length;
        }
        XFreeDeviceState(state);
      }
      XCloseDevice(display, device);
      if (known) return down;
    }
  }
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return GetKeycodeSet(keys);
}

void ReleaseHeld(Display* display, const KeycodeSet& down) {
  const KeycodeSet held = down & XTestKeysDown(display);
  for (unsigned code = 0; code < held.size(); ++code) {
    if (held.test(code)) XTestFakeKeyEvent(display, code, False, CurrentTime);
  }
  XSync(display, False);
}

}  // namespace

void LiftHeldKeys(const std::string& name, const KeycodeSet& down, const KeycodeSet& repeatOff) {
  if (down.none() && repeatOff.none()) return;
  const auto connection = X11PrivateDisplay::Open(name);
  if (!connection) return;  // the server went: nothing is held any more
  Display* display = connection->display();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool xtest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
  X11KeyRepeat repeat(display);
  for (unsigned code = 0; code < repeatOff.size(); ++code) {
    if (repeatOff.test(code)) repeat.Set(code, true);
  }
  XSync(display, False);
  if (!xtest || down.none()) return;
  ReleaseHeld(display, down);
  // What the owner wrote just before it died may still be on its way through the server: a
  // press handled after our look would stay down. Look again a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ReleaseHeld(display, down);
}

}  // namespace vemo
