// SPDX-License-Identifier: GPL-3.0-or-later
#include "fault_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <set>
#include <stdexcept>

namespace vemo::test {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

struct IconifyRequests::Impl {
  Display* display = nullptr;
  Atom changeState = 0;
  std::set<Window> asked;

  void Read() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == changeState &&
          event.xclient.data.l[0] == IconicState) {
        asked.insert(event.xclient.window);
      }
    }
  }
};

IconifyRequests::IconifyRequests(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) throw std::runtime_error("cannot open the X display " + display);
  impl_->changeState = XInternAtom(impl_->display, "WM_CHANGE_STATE", False);
  // Not SubstructureRedirect: that would make us the window manager. A message sent to the
  // root reaches every client that selects one of its masks; the ICCCM names
  // SubstructureNotify, Qt sends it for StructureNotify.
  XSelectInput(impl_->display, DefaultRootWindow(impl_->display), StructureNotifyMask | SubstructureNotifyMask);
  XSync(impl_->display, False);
}

IconifyRequests::~IconifyRequests() { XCloseDisplay(impl_->display); }

bool IconifyRequests::WaitFor(unsigned long window, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    impl_->Read();
    if (impl_->asked.count(window) != 0) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{ConnectionNumber(impl_->display), POLLIN, 0};
    poll(&wait, 1, static_cast<int>(left));
  }
}

AutoRepeatOff::AutoRepeatOff() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X server: run the test under scripts/with-test-servers");
  XAutoRepeatOff(display);
  XSync(display, False);
  display_ = display;
}

AutoRepeatOff::~AutoRepeatOff() {
  auto* display = static_cast<Display*>(display_);
  XAutoRepeatOn(display);
  XCloseDisplay(display);
}

ServerGrab::ServerGrab() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X server");
  XGrabServer(display);
  XSync(display, False);
  display_ = display;
}

ServerGrab::~ServerGrab() {
  auto* display = static_cast<Display*>(display_);
  XUngrabServer(display);
  XCloseDisplay(display);
}

}  // namespace vemo::test
