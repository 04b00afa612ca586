// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/xtest_key_output.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <utility>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/x11_private_display.h"

namespace vemo {
namespace {

constexpr std::size_t kKeyCount = 36;  // '0'..'9', 'A'..'Z'
constexpr auto kReconnectInterval = std::chrono::seconds(1);

std::size_t SlotOf(VirtualKey key) {
  return key <= 0x39 ? static_cast<std::size_t>(key - 0x30)
                     : static_cast<std::size_t>(key - 0x41 + 10);
}

KeySym LowerCaseKeySymOf(VirtualKey key) {
  return key <= 0x39 ? static_cast<KeySym>(XK_0 + (key - 0x30))
                     : static_cast<KeySym>(XK_a + (key - 0x41));
}

}  // namespace

struct XTestKeyOutput::Impl {
  std::string displayName;
  std::unique_ptr<X11PrivateDisplay> connection;
  std::string error;
  std::array<KeyCode, kKeyCount> keycodes{};  // by slot; 0: not looked up yet
  // By slot: the keycode a held key went down on. Its release must go there even if the layout
  // has changed since, or that keycode would stay down (and repeat) in the server.
  std::array<KeyCode, kKeyCount> down{};
  std::chrono::steady_clock::time_point nextAttempt{};
  int batchDepth = 0;
  bool unflushed = false;      // keystrokes of this batch still in Xlib's buffer
  bool layoutChecked = false;  // layout changes already looked for in this batch

  bool Connect() {
    std::string why;
    auto opened = X11PrivateDisplay::Open(displayName, &why);
    if (!opened) {
      error = why;
      return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(opened->display(), &eventBase, &errorBase, &major, &minor)) {
      error = "the X server \"" + opened->name() +
              "\" has no XTEST extension, which is needed to type keys";
      return false;
    }
    connection = std::move(opened);
    keycodes = {};
    down = {};
    error.clear();
    return true;
  }

  bool EnsureConnected() {
    if (connection && !connection->Broken()) return true;
    if (connection) {
      // Keys held on the lost server went with it.
      error = "the connection to the X display \"" + connection->name() + "\" was lost";
      connection.reset();
      down = {};
      nextAttempt = std::chrono::steady_clock::now() + kReconnectInterval;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt) return false;  // keeps the reason of the last attempt
    nextAttempt = now + kReconnectInterval;
    return Connect();
  }

  // Mapping changes arrive as events even though we select none; a changed layout makes the
  // cached keycodes stale. Reading them costs one non-blocking read per keystroke.
  void FollowLayoutChanges() {
    Display* display = connection->display();
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      keycodes = {};
    }
  }

  KeyCode Lookup(VirtualKey key) {
    KeyCode& slot = keycodes[SlotOf(key)];
    if (slot != 0) return slot;
    Display* display = connection->display();
    KeyCode code = XKeysymToKeycode(display, LowerCaseKeySymOf(key));
    if (code == 0) {
      int minKeycode = 0, maxKeycode = 0;
      XDisplayKeycodes(display, &minKeycode, &maxKeycode);
      const int us = EvdevKeyCodeOf(key) + kEvdevToXKeycodeOffset;
      if (us >= minKeycode && us <= maxKeycode) code = static_cast<KeyCode>(us);
    }
    slot = code;
    return code;
  }

  void ReleaseHeld() {
    if (!connection || connection->Broken()) return;
    for (KeyCode code : down) {
      if (code != 0) XTestFakeKeyEvent(connection->display(), code, False, CurrentTime);
    }
    XFlush(connection->display());
    down = {};
  }
};

XTestKeyOutput::XTestKeyOutput(std::string displayName) : impl_(std::make_unique<Impl>()) {
  impl_->displayName = std::move(displayName);
  if (!impl_->Connect()) impl_->nextAttempt = std::chrono::steady_clock::now() + kReconnectInterval;
}

XTestKeyOutput::~XTestKeyOutput() { impl_->ReleaseHeld(); }

bool XTestKeyOutput::Working() const { return impl_->connection && !impl_->connection->Broken(); }

bool XTestKeyOutput::Send(VirtualKey key, KeyAction action) {
  Impl& d = *impl_;
  if (!IsSendableKey(key)) {
    d.error = NotSendableKeyError(key);
    return false;
  }
  if (!d.EnsureConnected()) return false;
  if (!d.layoutChecked) {
    d.FollowLayoutChanges();
    d.layoutChecked = d.batchDepth > 0;
  }
  // A held key stays on its keycode: a repeated press or the release goes where it went down.
  const std::size_t slot = SlotOf(key);
  KeyCode code = d.down[slot];
  if (code == 0) code = d.Lookup(key);
  if (code == 0) {
    d.error = "the keyboard of X display \"" + d.connection->name() + "\" has no key for " +
              std::string(1, static_cast<char>(key));
    return false;
  }
  Display* display = d.connection->display();
  const bool press = action == KeyAction::Press;
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
  if (d.batchDepth > 0) {
    d.unflushed = true;
    d.down[slot] = press ? code : 0;
    d.error.clear();
    return true;
  }
  XFlush(display);
  if (d.connection->Broken()) {
    d.EnsureConnected();  // turns the loss into its message
    return false;
  }
  d.down[slot] = press ? code : 0;
  d.error.clear();
  return true;
}

std::string XTestKeyOutput::LastError() const { return impl_->error; }

void XTestKeyOutput::BeginBatch() { ++impl_->batchDepth; }

void XTestKeyOutput::EndBatch() {
  Impl& d = *impl_;
  if (d.batchDepth == 0 || --d.batchDepth > 0) return;
  d.layoutChecked = false;
  if (!d.unflushed) return;
  d.unflushed = false;
  if (!d.connection) return;
  XFlush(d.connection->display());
  if (d.connection->Broken()) d.EnsureConnected();  // turns the loss into its message
}

unsigned XTestKeyOutput::KeycodeOf(VirtualKey key) {
  if (!IsSendableKey(key) || !Working()) return 0;
  impl_->FollowLayoutChanges();
  return impl_->Lookup(key);
}

}  // namespace vemo
