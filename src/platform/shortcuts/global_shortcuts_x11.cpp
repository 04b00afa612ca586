// SPDX-License-Identifier: GPL-3.0-or-later
// First: Xlib's macros (None) must not meet the core's names.
#include "platform/shortcuts/global_shortcuts.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <array>
#include <map>

#include "platform/keys/x11_key_syms.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {

namespace {

// Caps Lock and Num Lock change the state a key comes with: each grab is made under all four.
constexpr std::array<unsigned, 4> kLockStates{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Walks the table for the first entry with this key. NoSymbol, for a key the table lacks, makes
// Grab fail before it asks the X server.
unsigned long KeysymOf(VirtualKey key) {
  for (const X11Key& entry : kX11Keys) {
    if (entry.key == key) return entry.keysym;
  }
  return NoSymbol;
}

// Uses just the four modifier bits that ReadEvents keeps of an event's state, so that the two can
// be compared for equality.
unsigned MaskOf(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kShiftModifier) mask |= ShiftMask;
  if (modifiers & kCtrlModifier) mask |= ControlMask;
  if (modifiers & kAltModifier) mask |= Mod1Mask;
  if (modifiers & kWinModifier) mask |= Mod4Mask;
  return mask;
}

// At namespace scope because an Xlib error handler gets no pointer of the caller's. Grab clears it
// before its requests and reads it after them.
bool grabRefused = false;
// Stands in for Xlib's process-wide handler during Grab's requests. BadAccess means that another
// client holds the combination; other errors are swallowed, where Xlib's default handler would end
// the program.
int NoteRefusal(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) grabRefused = true;
  return 0;
}

// One chord as the X server knows it. The mask leaves out the lock bits, which are added when
// grabbing and ungrabbing.
struct Grabbed {
  unsigned keycode = 0;
  unsigned mask = 0;
};

// Grabs chords on the root window over a display connection it opens itself, and turns their
// KeyPress events into Pressed. If the connection fails, the object still exists and each Grab
// returns the reason kept in problem_.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts() {
    Result opened;
    display_ = X11PrivateDisplay::Open({}, &opened);
    if (!display_) {
      problem_ = opened.Reason();
      return;
    }
    Display* d = display_->display();
    notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
  }
  ~X11GlobalShortcuts() override {
    // Entries exist only if the display opened, so Ungrab can use it unchecked.
    for (const auto& [id, grabbed] : grabbed_) Ungrab(grabbed);
    if (display_) XFlush(display_->display());
  }

  Result Grab(int id, const KeyChord& chord) override {
    if (!display_) return Result::Failure(problem_);
    Display* d = display_->display();
    if (auto it = grabbed_.find(id); it != grabbed_.end()) {
      Ungrab(it->second);
      grabbed_.erase(it);
    }
    if (chord.key == 0) return {};
    const unsigned long keysym = KeysymOf(chord.key);
    // XKeysymToKeycode also gives 0 when no key of the layout produces the keysym.
    const unsigned keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(d, keysym);
    if (keycode == 0) return Result::Failure("此键盘布局中没有这个键");
    const Grabbed grabbed{keycode, MaskOf(chord.modifiers)};
    // Lets errors of earlier requests reach the handler they belong to before it is swapped.
    XSync(d, False);
    grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    for (unsigned lock : kLockStates) {
      XGrabKey(d, static_cast<int>(keycode), grabbed.mask | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    }
    // XGrabKey only queues a request. This round trip brings any refusal in while NoteRefusal is
    // still installed.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (grabRefused) {
      // The server may have refused just some of the four lock variants; the others are given
      // back.
      Ungrab(grabbed);
      return Result::Failure("另一个程序已占用这个快捷键：请换一个");
    }
    grabbed_[id] = grabbed;
    return {};
  }

 private:
  void Ungrab(const Grabbed& grabbed) {
    Display* d = display_->display();
    for (unsigned lock : kLockStates) XUngrabKey(d, static_cast<int>(grabbed.keycode), grabbed.mask | lock, DefaultRootWindow(d));
    XSync(d, False);
  }

  void ReadEvents() {
    Display* d = display_->display();
    // One read of the socket can queue several events inside Xlib, and the notifier does not see
    // those: empty the queue each time.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != KeyPress) continue;
      // Drops the lock bits: Ctrl+Alt with Num Lock on arrives as 4 + 8 + 16 = 28 and is compared
      // as 12.
      const unsigned mask = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
      for (const auto& [id, grabbed] : grabbed_) {
        if (grabbed.keycode == event.xkey.keycode && grabbed.mask == mask) emit Pressed(id);
      }
    }
  }

  std::unique_ptr<X11PrivateDisplay> display_;
  std::string problem_;
  QSocketNotifier* notifier_ = nullptr;
  std::map<int, Grabbed> grabbed_;
};

// A Wayland desktop gives no program keys meant for another window.
class NoGlobalShortcuts final : public GlobalShortcuts {
 public:
  Result Grab(int, const KeyChord& chord) override {
    // Nothing is ever held here, so letting go succeeds.
    if (chord.key == 0) return {};
    return Result::Failure("Wayland 桌面不允许全局快捷键：请用键位表中的 {Play} {Pause} {Stop}");
  }
};

}  // namespace

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::Create(bool x11) {
  if (!x11) return std::make_unique<NoGlobalShortcuts>();
  return std::make_unique<X11GlobalShortcuts>();
}

}  // namespace vemo
