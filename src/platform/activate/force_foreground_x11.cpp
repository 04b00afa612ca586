// SPDX-License-Identifier: GPL-3.0-or-later
// ForceForeground on X11, on a connection of its own (the toolkit's is not ours to use).
//
// A window manager that follows the EWMH decides who gets the focus: ask it through
// _NET_ACTIVE_WINDOW as a pager would (source indication 2), which it honours even while
// another client has the focus. Without such a window manager nobody answers that message,
// so the window is raised and given the focus directly. Every failure is ignored.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/activate/force_foreground.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {
namespace {

constexpr long kSourcePager = 2;  // _NET_ACTIVE_WINDOW source indication: pager / user action
constexpr auto kMapWait = std::chrono::milliseconds(200);

// Reads a 32-bit property of `window`; empty when it is absent or the window is gone.
std::vector<unsigned long> CardinalProperty(Display* display, Window window, Atom property,
                                            Atom type) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType,
                         &actualFormat, &count, &remaining, &data) == Success &&
      data != nullptr && actualType == type && actualFormat == 32) {
    // Format-32 data comes as longs, whatever their size.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// A window manager that handles _NET_ACTIVE_WINDOW runs: its check window exists and points
// to itself, and it lists `active` (_NET_ACTIVE_WINDOW) among the messages it supports.
bool EwmhActivationSupported(Display* display, Window root, Atom active) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto rootCheck = CardinalProperty(display, root, check, XA_WINDOW);
  if (rootCheck.size() != 1 || rootCheck[0] == None) return false;
  // A stale value names a window that is gone: that read fails and is trapped.
  const auto selfCheck = CardinalProperty(display, rootCheck[0], check, XA_WINDOW);
  if (selfCheck.size() != 1 || selfCheck[0] != rootCheck[0]) return false;
  for (unsigned long atom :
       CardinalProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM)) {
    if (atom == active) return true;
  }
  return false;
}

// The server's time now: the time stamp of a property change on a window of ours.
Time ServerTime(Display* display, Window root) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                     CopyFromParent, CWEventMask, &attributes);
  const Atom atom = XInternAtom(display, "_VEMO_TIME", False);
  XChangeProperty(display, probe, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XSync(display, False);  // the notify is queued before the reply to the sync
  XEvent event;
  Time time = CurrentTime;
  if (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event)) time = event.xproperty.time;
  XDestroyWindow(display, probe);
  return time;
}

bool IsIconic(Display* display, Window window) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  const auto state = CardinalProperty(display, window, wmState, wmState);
  return !state.empty() && state[0] == IconicState;
}

int MapState(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return IsUnmapped;
  return attributes.map_state;
}

}  // namespace

void ForceForeground(std::uintptr_t nativeWindow) {
  const auto window = static_cast<Window>(nativeWindow);
  if (window == None) return;
  auto connection = X11PrivateDisplay::Open({});
  if (!connection) return;  // not an X session
  Display* display = connection->display();
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return;  // no such window
  const Window root = DefaultRootWindow(display);
  const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const bool managed = EwmhActivationSupported(display, root, activeWindow);
  const Time now = ServerTime(display, root);

  // Minimized (or hidden): mapping it again is how a client leaves the iconic state.
  if (IsIconic(display, window) || attributes.map_state != IsViewable) {
    XMapRaised(display, window);
  }

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = activeWindow;
  message.xclient.format = 32;
  message.xclient.data.l[0] = kSourcePager;
  message.xclient.data.l[1] = static_cast<long>(now);
  message.xclient.data.l[2] = None;  // the requester's own active window: none
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XRaiseWindow(display, window);

  if (!managed) {
    // The focus can only go to a viewable window: give a fresh map a moment to land.
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + kMapWait;
    while (MapState(display, window) != IsViewable && !connection->Broken() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  XSync(display, False);
}

}  // namespace vemo
