// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/xwayland_repeat_guard.h"

#include <algorithm>
#include <utility>

#include "platform/keys/x11_key_guard.h"
#include "platform/keys/x11_key_repeat.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {

// X servers number keys as the evdev code plus 8 (evdev_key_codes.h).
constexpr unsigned kEvdevToX = 8;

XwaylandRepeatGuard::XwaylandRepeatGuard(std::unique_ptr<KeyOutput> output,
                                         std::function<unsigned(VirtualKey)> evdevCode, std::string display,
                                         X11KeyGuard* guard)
    : output_(std::move(output)), evdevCode_(std::move(evdevCode)), displayName_(std::move(display)),
      guard_(guard) {}

// Testing repeatOff_ first matters: Connected() would otherwise open a display just to shut down.
// Only repeat is restored here; no key is released.
XwaylandRepeatGuard::~XwaylandRepeatGuard() {
  if (repeatOff_.none() || !Connected()) return;
  for (unsigned code = 0; code < repeatOff_.size(); ++code) {
    if (repeatOff_.test(code)) SetRepeat(code, true);
  }
  // Waits until the server has handled the restores, so the guard does not forget a keycode whose
  // repeat is still off.
  XSync(connection_->display(), False);
  if (guard_ != nullptr) guard_->Hold(connection_->name(), {}, {});
}

// A failed open leaves connection_ null, so the next key tries again; a connection that broke is
// kept and not reopened.
bool XwaylandRepeatGuard::Connected() {
  if (connection_) return !connection_->Broken();
  connection_ = X11PrivateDisplay::Open(displayName_);  // keys go out without it
  if (!connection_) return false;
  repeat_ = std::make_unique<X11KeyRepeat>(connection_->display());
  return true;
}

// Needs a successful Connected() first, as that creates repeat_. Callers sync afterwards.
void XwaylandRepeatGuard::SetRepeat(unsigned keycode, bool on) {
  repeat_->Set(keycode, on);
  repeatOff_.set(keycode, !on);
}

bool XwaylandRepeatGuard::Send(VirtualKey key, KeyAction action) {
  const unsigned evdev = evdevCode_(key);
  const unsigned keycode = evdev + kEvdevToX;
  // Code 0 is tested by itself because adding 8 would make it look like keycode 8. Connected()
  // comes last, so a key without a usable code opens no display.
  if (evdev == 0 || key >= down_.size() || keycode >= repeatOff_.size() || !Connected()) {
    return output_->Send(key, action);
  }
  repeat_->TakeEvents();  // the user may have changed a key's repeat since
  if (action == KeyAction::Press) {
    // A keycode that does not repeat anyway stays out of repeatOff_, so its release will not
    // switch repeat on.
    if (!repeatOff_.test(keycode) && repeat_->Repeats(keycode)) {
      // The guard learns before the server does, as with XTest; the key goes down after
      // Xwayland has its repeat off.
      KeycodeSet off = repeatOff_;
      off.set(keycode);
      if (guard_ != nullptr) guard_->Hold(connection_->name(), {}, off);
      SetRepeat(keycode, false);
      XSync(connection_->display(), False);
    }
    const bool sent = output_->Send(key, action);
    if (sent) down_[key] = static_cast<std::uint16_t>(keycode);
    return sent;
  }
  const bool sent = output_->Send(key, action);
  if (sent) down_[key] = 0;
  // With two values on keycode 47, releasing the first still finds 47 under the other, and repeat
  // stays off until that one goes too. A failed release keeps its entry, with the same effect.
  const bool stillHeld = std::find(down_.begin(), down_.end(), keycode) != down_.end();
  if (repeatOff_.test(keycode) && !stillHeld) {
    SetRepeat(keycode, true);
    XSync(connection_->display(), False);
    if (guard_ != nullptr) guard_->Hold(connection_->name(), {}, repeatOff_);
  }
  return sent;
}

}  // namespace vemo
