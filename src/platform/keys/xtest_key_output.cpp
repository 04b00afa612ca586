// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/xtest_key_output.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/x11_group_keycodes.h"
#include "platform/keys/x11_key_guard.h"
#include "platform/keys/x11_key_repeat.h"
#include "platform/keys/x11_key_syms.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {
namespace {

constexpr std::size_t kKeyCount = 256;  // every key vemo sends is below 0x100
constexpr auto kReconnectInterval = std::chrono::seconds(1);
constexpr std::size_t kMarkersKept = 64;  // bursts whose releases the server may not have handled yet

// Only for keys that X11KeySymOf knows.
std::size_t SlotOf(VirtualKey key) { return key; }

// How an error names the key: the digit or letter itself, else its keysym ("Shift_L").
std::string NameOf(VirtualKey key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    return std::string(1, static_cast<char>(key));
  }
  const char* name = XKeysymToString(static_cast<KeySym>(X11KeySymOf(key)));
  return name != nullptr ? name : "?";
}

}  // namespace

struct XTestKeyOutput::Impl {
  std::string displayName;
  X11KeyGuard* guard = nullptr;
  std::unique_ptr<X11PrivateDisplay> connection;
  std::unique_ptr<X11KeyRepeat> repeat;  // the per-key repeat on `connection`
  std::unique_ptr<X11GroupKeycodes> groupKeycodes;  // keys by the layout in use on `connection`
  std::string error;
  std::array<KeyCode, kKeyCount> keycodes{};  // by slot; 0: not looked up yet
  // By slot: the keycode a held key went down on. Its release must go there even if the layout
  // has changed since, or that keycode would stay down (and repeat) in the server.
  std::array<KeyCode, kKeyCount> down{};
  KeycodeSet repeatOff;  // keycodes whose repeat we turned off while holding them
  KeycodeSet toldDown;   // what the guard was told last
  KeycodeSet toldRepeatOff;
  // Releases (and repeat put back) that have left for the server, up to a marker: an event we
  // send ourselves after them. Once the server is known to have handled the marker (an event
  // or reply of a later request has arrived), it has handled them.
  struct Marker {
    unsigned long request = 0;
    KeycodeSet down, repeatOff;  // what was released, and whose repeat came back, before it
  };
  std::deque<Marker> markers;
  Window markerWindow = None;  // ours, unmapped: a ClientMessage sent to it comes back to us
  std::chrono::steady_clock::time_point nextAttempt{};
  int batchDepth = 0;
  bool unflushed = false;      // keystrokes of this batch still in Xlib's buffer
  bool layoutChecked = false;  // layout changes already looked for in this batch
  std::optional<unsigned> numLockMask;  // the modifier of Num_Lock in this layout; 0: none
  int xkbEventType = -1;                // the XKB extension's event type; -1: no XKB

  bool Connect() {
    Result opening;
    auto opened = X11PrivateDisplay::Open(displayName, &opening);
    if (!opened) {
      error = opening.Reason();
      return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(opened->display(), &eventBase, &errorBase, &major, &minor)) {
      error = "X 服务器“" + opened->name() + "”没有发送按键所需的 XTEST 扩展：请在启用 XTEST 的 X 服务器上运行 vemo";
      return false;
    }
    SelectLayoutChanges(opened->display());
    repeat = std::make_unique<X11KeyRepeat>(opened->display());
    groupKeycodes = std::make_unique<X11GroupKeycodes>(opened->display());
    XSetWindowAttributes none{};
    markerWindow = XCreateWindow(opened->display(), DefaultRootWindow(opened->display()), 0, 0, 1, 1, 0, 0,
                                 InputOnly, CopyFromParent, 0, &none);
    markers.clear();
    connection = std::move(opened);
    keycodes = {};
    numLockMask.reset();
    down = {};
    repeatOff.reset();
    error.clear();
    return true;
  }

  // A client that uses XKB (as Xlib does) hears of a new keymap, which setxkbmap and desktops
  // load to change the layout, only through the XKB events it selects: the server sends it no
  // core MappingNotify then. Selected and synced here, so no change after Connect is missed.
  void SelectLayoutChanges(Display* display) {
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    xkbEventType = -1;
    if (!XkbQueryExtension(display, &opcode, &xkbEventType, &errorBase, &major, &minor)) return;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbNewKeyboardNotify, XkbNKN_KeycodesMask,
                          XkbNKN_KeycodesMask);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbMapNotify, XkbAllClientInfoMask,
                          XkbAllClientInfoMask);
    // Another layout of the keymap (group) chosen: its keys type other symbols.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    XSync(display, False);
  }

  void Tell(const KeycodeSet& keysDown, const KeycodeSet& keysRepeatOff) {
    if (guard == nullptr || !connection) return;
    toldDown = keysDown;
    toldRepeatOff = keysRepeatOff;
    guard->Hold(connection->name(), toldDown, toldRepeatOff);
  }

  // Before a key goes down: the guard must know before the server does.
  void TellPress(KeyCode code, bool repeatTurnedOff) {
    KeycodeSet keysDown = toldDown, keysRepeatOff = toldRepeatOff;
    keysDown.set(code);
    if (repeatTurnedOff) keysRepeatOff.set(code);
    Tell(keysDown, keysRepeatOff);
  }

  KeycodeSet KeysDown() const {
    KeycodeSet keysDown;
    for (KeyCode code : down) {
      if (code != 0) keysDown.set(code);
    }
    return keysDown;
  }

  // What vemo may still hold: the keys down, and those whose release the server may not have
  // handled yet.
  void TellWhatMayBeHeld() {
    KeycodeSet keysDown = KeysDown(), keysRepeatOff = repeatOff;
    for (const Marker& marker : markers) {
      keysDown |= marker.down;
      keysRepeatOff |= marker.repeatOff;
    }
    Tell(keysDown, keysRepeatOff);
  }

  // Sends what Xlib holds. A release (or repeat put back) is told once the server has handled
  // it: a killed client's last requests may be dropped, and until then the guard must still
  // count the key as ours. With `confirmNow` that is waited for here (a round trip); otherwise
  // a marker goes out in the same flush and its arrival is noticed when events are next read
  // (the next burst, or TakeNews), which keeps the round trip off the way of the next message.
  void Flush(bool confirmNow) {
    Display* display = connection->display();
    KeycodeSet covered, coveredRepeat;
    for (const Marker& marker : markers) {
      covered |= marker.down;
      coveredRepeat |= marker.repeatOff;
    }
    const KeycodeSet released = toldDown & ~KeysDown() & ~covered;
    const KeycodeSet restored = toldRepeatOff & ~repeatOff & ~coveredRepeat;
    const bool anyReleased = released.any() || restored.any();
    if (guard != nullptr && anyReleased && !confirmNow) {
      if (markers.size() >= kMarkersKept) {  // merged: the later one covers both
        Marker first = markers.front();
        markers.pop_front();
        markers.front().down |= first.down;
        markers.front().repeatOff |= first.repeatOff;
      }
      markers.push_back({NextRequest(display), released, restored});
      XClientMessageEvent marker{};
      marker.type = ClientMessage;
      marker.window = markerWindow;
      marker.format = 32;
      XSendEvent(display, markerWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&marker));
    }
    XFlush(display);
    if (connection->Broken()) return;
    // Xlib reads what has arrived as it flushes: an answer that came that fast is taken now.
    if (!markers.empty()) ReadEvents(QueuedAlready);
    if (guard != nullptr && confirmNow && (anyReleased || !markers.empty())) {
      XSync(display, False);
      if (connection->Broken()) return;
      markers.clear();
    }
    TellWhatMayBeHeld();
  }

  // The markers the server has handled, as far as the events and replies read so far tell.
  void TakeConfirmations() {
    if (markers.empty()) return;
    const unsigned long handled = LastKnownRequestProcessed(connection->display());
    bool any = false;
    while (!markers.empty() && markers.front().request <= handled) {
      markers.pop_front();
      any = true;
    }
    if (any) TellWhatMayBeHeld();
  }

  bool HeldByAnotherSlot(KeyCode code, std::size_t slot) const {
    for (std::size_t other = 0; other < down.size(); ++other) {
      if (other != slot && down[other] == code) return true;
    }
    return false;
  }

  // A key held through XTest would auto-repeat; turn that off for its keycode while we hold it.
  bool TurnRepeatOffFor(KeyCode code) {
    if (!repeat || repeatOff.test(code) || !repeat->Repeats(code)) {
      return false;
    }
    TellPress(code, true);
    repeat->Set(code, false);
    repeatOff.set(code);
    return true;
  }

  void RestoreRepeatOf(KeyCode code) {
    if (!repeatOff.test(code)) return;
    repeat->Set(code, true);
    repeatOff.reset(code);
  }

  bool EnsureConnected() {
    if (connection && !connection->Broken()) return true;
    if (connection) {
      // Keys held on the lost server went with it.
      error = "与 X 显示“" + connection->name() + "”的连接已断开：vemo 会自动重新连接";
      Tell({}, {});  // what was held went with the server
      markers.clear();
      groupKeycodes.reset();
      repeat.reset();
      connection.reset();
      down = {};
      repeatOff.reset();
      nextAttempt = std::chrono::steady_clock::now() + kReconnectInterval;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt) return false;  // keeps the reason of the last attempt
    nextAttempt = now + kReconnectInterval;
    return Connect();
  }

  // What the server tells without being asked, read without blocking (one read per burst):
  // mapping changes (core MappingNotify, or the XKB ones selected at Connect), which make the
  // cached keycodes stale; changes of the repeat bits (x11_key_repeat.h); and our markers.
  void ReadEvents(int mode = QueuedAfterReading) {
    Display* display = connection->display();
    while (XEventsQueued(display, mode) > 0) {
      XkbEvent event;
      XNextEvent(display, &event.core);
      bool layoutChanged = event.type == MappingNotify;
      if (layoutChanged) XRefreshKeyboardMapping(&event.core.xmapping);
      if (event.type == xkbEventType) {
        if (repeat) repeat->Handle(event);
        if (event.any.xkb_type == XkbMapNotify || event.any.xkb_type == XkbNewKeyboardNotify) {
          XkbRefreshKeyboardMapping(&event.map);  // Xlib's own copy
          layoutChanged = true;
        }
        // Another layout of the keymap (group) chosen: its keys type other symbols.
        if (event.any.xkb_type == XkbStateNotify) layoutChanged = true;
      }
      if (layoutChanged) {
        keycodes = {};
        numLockMask.reset();
        groupKeycodes->Forget();
      }
    }
    if (repeat) repeat->EventsHandled();
    TakeConfirmations();
  }

  KeyCode Lookup(VirtualKey key) {
    KeyCode& slot = keycodes[SlotOf(key)];
    if (slot != 0) return slot;
    Display* display = connection->display();
    const auto keysym = static_cast<KeySym>(X11KeySymOf(key));
    // The layout in use first; then Xlib's choice, which looks at the first layout only (a key
    // that has the keysym unshifted, then one that has it at a higher level).
    KeyCode code = groupKeycodes->Find(keysym);
    if (code == 0) code = XKeysymToKeycode(display, keysym);
    if (code == 0) {
      int minKeycode = 0, maxKeycode = 0;
      XDisplayKeycodes(display, &minKeycode, &maxKeycode);
      const int us = EvdevKeyCodeOf(key) + kEvdevToXKeycodeOffset;
      if (us >= minKeycode && us <= maxKeycode) code = static_cast<KeyCode>(us);
    }
    slot = code;
    return code;
  }

  // The NumLock modifier to lock around a numpad key's event, so that it types its digit
  // (KP_0, not KP_Insert) as on Windows; 0 when NumLock is on already or the layout has none.
  unsigned NumLockToLock() {
    Display* display = connection->display();
    if (!numLockMask) numLockMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    if (*numLockMask == 0) return 0;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
    return (state.mods & *numLockMask) != 0 ? 0 : *numLockMask;
  }

  void ReleaseHeld() {
    if (!connection || connection->Broken()) return;
    KeycodeSet released;  // a key that several values hold goes up once
    for (KeyCode& code : down) {
      if (code == 0 || released.test(code)) {
        code = 0;
        continue;
      }
      RestoreRepeatOf(code);  // before the release, as in Send: a write is never the last request
      XTestFakeKeyEvent(connection->display(), code, False, CurrentTime);
      released.set(code);
      code = 0;
    }
    Flush(true);
  }
};

XTestKeyOutput::XTestKeyOutput(std::string displayName, X11KeyGuard* guard)
    : impl_(std::make_unique<Impl>()) {
  impl_->displayName = std::move(displayName);
  impl_->guard = guard;
  if (!impl_->Connect()) impl_->nextAttempt = std::chrono::steady_clock::now() + kReconnectInterval;
}

XTestKeyOutput::~XTestKeyOutput() { impl_->ReleaseHeld(); }

bool XTestKeyOutput::Working() const { return impl_->connection && !impl_->connection->Broken(); }

bool XTestKeyOutput::Send(VirtualKey key, KeyAction action) {
  Impl& d = *impl_;
  if (X11KeySymOf(key) == 0) {
    d.error = NotSendableKeyError(key);
    return false;
  }
  if (!d.EnsureConnected()) return false;
  if (!d.layoutChecked) {
    d.ReadEvents();
    d.layoutChecked = d.batchDepth > 0;
  }
  // A held key stays on its keycode: a repeated press or the release goes where it went down.
  const std::size_t slot = SlotOf(key);
  KeyCode code = d.down[slot];
  if (code == 0) code = d.Lookup(key);
  if (code == 0) {
    d.error = "X 显示“" + d.connection->name() + "”的键盘布局没有 " + NameOf(key) +
              " 键：请换用带有该键的键盘布局";
    return false;
  }
  Display* display = d.connection->display();
  const bool press = action == KeyAction::Press;
  // Values on one key of the layout (";" and "." on a French one) hold it together: it goes up
  // with the last of them, and a second one lets it up and presses it again, so that it types.
  const bool shared = d.HeldByAnotherSlot(code, slot);
  if (!press && shared) {
    d.down[slot] = 0;
    d.error.clear();
    return true;
  }
  if (press && d.down[slot] == 0 && !d.TurnRepeatOffFor(code)) d.TellPress(code, false);
  // Repeat comes back before the release, in the same flush. A held key whose repeat comes
  // back starts no repeating; only a press does.
  if (!press) d.RestoreRepeatOf(code);
  // Locked for this one event only: the requests run in order, so no other key sees it, and a
  // NumLock the user turns on or off stays as the user left it.
  const unsigned numLock = IsNumpadDigit(key) ? d.NumLockToLock() : 0;
  if (numLock != 0) XkbLockModifiers(display, XkbUseCoreKbd, numLock, numLock);
  if (press && shared && d.down[slot] == 0) XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
  if (numLock != 0) XkbLockModifiers(display, XkbUseCoreKbd, numLock, 0);
  d.down[slot] = press ? code : 0;
  if (d.batchDepth > 0) {
    d.unflushed = true;
    d.error.clear();
    return true;
  }
  d.Flush(true);
  if (d.connection->Broken()) {
    d.EnsureConnected();  // turns the loss into its message
    return false;
  }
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
  d.Flush(false);
  if (d.connection->Broken()) d.EnsureConnected();  // turns the loss into its message
}

int XTestKeyOutput::NewsNotice() const {
  return Working() ? ConnectionNumber(impl_->connection->display()) : -1;
}

void XTestKeyOutput::TakeNews() {
  Impl& d = *impl_;
  if (!d.connection) return;
  if (!d.connection->Broken()) d.ReadEvents();
  if (d.connection->Broken()) d.EnsureConnected();  // turns the loss into its message
}

unsigned XTestKeyOutput::KeycodeOf(VirtualKey key) {
  if (X11KeySymOf(key) == 0 || !Working()) return 0;
  impl_->ReadEvents();
  return impl_->Lookup(key);
}

}  // namespace vemo
