// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/x11/x11_key_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <poll.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vemo::test {

Display* OpenOrThrow(const char* display) {
  // A server that is still starting refuses connections for a moment.
  Display* opened = XOpenDisplay(display);
  for (int attempt = 0; opened == nullptr && attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = XOpenDisplay(display);
  }
  if (opened == nullptr) {
    const char* name = display != nullptr ? display : std::getenv("DISPLAY");
    throw std::runtime_error(std::string("cannot connect to the X display \"") +
                             (name != nullptr ? name : "") +
                             "\": run the test under scripts/with-test-servers");
  }
  return opened;
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct X11KeyRecorder::Impl {
  Display* display = nullptr;
  Window window = 0;
  std::vector<RecordedKey> keys;

  void Handle(XEvent& event) {
    if (event.type == KeyPress || event.type == KeyRelease) {
      RecordedKey key;
      key.monotonicNs = MonotonicNs();
      key.press = event.type == KeyPress;
      key.keycode = event.xkey.keycode;
      key.state = event.xkey.state;
      if (key.press) {
        char text[16] = {};
        const int length = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
        key.typed.assign(text, static_cast<std::size_t>(std::max(length, 0)));
      }
      const KeySym sym = XLookupKeysym(&event.xkey, 0);
      const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
      key.name = name != nullptr ? name : "keycode " + std::to_string(key.keycode);
      keys.push_back(std::move(key));
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  // Reads events until `done` holds or the deadline passes; returns done().
  template <typename Done>
  bool Pump(std::chrono::steady_clock::time_point deadline, Done done) {
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        Handle(event);
      }
      if (done()) return true;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      poll(&wait, 1, static_cast<int>(ms));
    }
  }
};

X11KeyRecorder::X11KeyRecorder(const char* display, int x, int y)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.display = OpenOrThrow(display);
  const int screen = DefaultScreen(d.display);
  d.window = XCreateSimpleWindow(d.display, RootWindow(d.display, screen), x, y, 320, 200, 0,
                                 BlackPixel(d.display, screen), WhitePixel(d.display, screen));
  XSelectInput(d.display, d.window,
               KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
  XStoreName(d.display, d.window, "vemo key recorder");
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d.display, d.window, &hints);
  XMapRaised(d.display, d.window);
  bool mapped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  d.Pump(deadline, [&] {
    XWindowAttributes attributes{};
    mapped = XGetWindowAttributes(d.display, d.window, &attributes) &&
             attributes.map_state == IsViewable;
    return mapped;
  });
  if (!mapped || !Focus()) {
    XCloseDisplay(d.display);
    throw std::runtime_error("the key recorder window could not be shown and focused");
  }
}

X11KeyRecorder::~X11KeyRecorder() {
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);
}

unsigned long X11KeyRecorder::WindowId() const { return impl_->window; }

bool X11KeyRecorder::Focus(std::chrono::milliseconds timeout) {
  XSetInputFocus(impl_->display, impl_->window, RevertToParent, CurrentTime);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!HasFocus()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool X11KeyRecorder::HasFocus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  return focus == impl_->window;
}

bool X11KeyRecorder::WaitForKeys(std::size_t count, std::chrono::milliseconds timeout) {
  return impl_->Pump(std::chrono::steady_clock::now() + timeout,
                     [&] { return impl_->keys.size() >= count; });
}

void X11KeyRecorder::Listen(std::chrono::milliseconds duration) {
  impl_->Pump(std::chrono::steady_clock::now() + duration, [] { return false; });
}

std::string X11KeyRecorder::Text() const {
  std::string text;
  for (const RecordedKey& key : impl_->keys) {
    if (!text.empty()) text += ' ';
    text += (key.press ? '+' : '-') + key.name;
  }
  return text;
}

std::string X11KeyRecorder::Typed() const {
  std::string typed;
  for (const RecordedKey& key : impl_->keys) typed += key.typed;
  return typed;
}

const std::vector<RecordedKey>& X11KeyRecorder::Keys() const { return impl_->keys; }

void X11KeyRecorder::Clear() { impl_->keys.clear(); }

std::vector<unsigned> KeysDown(const char* display) {
  Display* opened = OpenOrThrow(display);
  char bits[32] = {};
  XQueryKeymap(opened, bits);
  XCloseDisplay(opened);
  std::vector<unsigned> down;
  for (unsigned code = 0; code < 256; ++code) {
    const unsigned byte = static_cast<unsigned char>(bits[code / 8]);
    if ((byte >> (code % 8)) & 1u) down.push_back(code);
  }
  return down;
}

bool KeyRepeat::Repeats(unsigned keycode) const {
  return std::find(keys.begin(), keys.end(), keycode) != keys.end();
}

KeyRepeat ServerKeyRepeat(const char* display) {
  Display* opened = OpenOrThrow(display);
  XKeyboardState state{};
  XGetKeyboardControl(opened, &state);
  XCloseDisplay(opened);
  KeyRepeat repeat;
  repeat.server = state.global_auto_repeat == AutoRepeatModeOn;
  for (unsigned code = 0; code < 256; ++code) {
    const unsigned byte = static_cast<unsigned char>(state.auto_repeats[code / 8]);
    if ((byte >> (code % 8)) & 1u) {
      repeat.keys.push_back(code);
    }
  }
  return repeat;
}

}  // namespace vemo::test
