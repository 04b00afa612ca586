// SPDX-License-Identifier: GPL-3.0-or-later
// SystemKeyboardFocus on X11, on a connection of its own (the toolkit's is not ours to use).
// The focus is followed by events, read without blocking: FocusIn and FocusOut on each of our
// windows (a window inside one makes the top-level's events say "virtual"), and on the root,
// whose events say when the focus is the root itself, PointerRoot or None. So a question costs
// no round trip while our windows stay the same; a new set of windows is selected and the
// server asked once (XGetInputFocus). With the focus on the root or PointerRoot the keys go to
// the window under the pointer, which is asked for then (rare: no window manager, or
// XWayland with a Wayland window in front). The server sends the events of a focus change
// before it answers anything asked after it, on any connection.

#include <X11/Xlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/focus/keyboard_focus.h"
#include "platform/x11/x11_private_display.h"

namespace vemo {
namespace {

constexpr int kMaxDepth = 64;  // bounds each walk through a tree that may change meanwhile

bool Contains(std::span<const std::uintptr_t> windows, Window window) {
  return std::find(windows.begin(), windows.end(), static_cast<std::uintptr_t>(window)) !=
         windows.end();
}

class X11KeyboardFocus final : public KeyboardFocus {
 public:
  explicit X11KeyboardFocus(std::unique_ptr<X11PrivateDisplay> connection)
      : connection_(std::move(connection)) {
    XSelectInput(connection_->display(), DefaultRootWindow(connection_->display()), FocusChangeMask);
  }

  std::optional<bool> IsIn(std::span<const std::uintptr_t> windows) override {
    Display* display = connection_->display();
    if (!std::ranges::equal(windows, own_)) Track(windows);
    ReadEvents(0);
    if (connection_->Broken()) return std::nullopt;
    switch (root_) {
      case RootFocus::Nowhere: return false;  // keys are dropped
      case RootFocus::Root:
      case RootFocus::Pointer: return UnderPointer(DefaultRootWindow(display), windows);
      case RootFocus::Elsewhere: break;
    }
    return std::ranges::any_of(inside_, [](bool in) { return in; });
  }

 private:
  enum class RootFocus { Elsewhere, Root, Pointer, Nowhere };

  // Selects the focus events of a new set of our windows and asks the server where the focus
  // is now; events older than the answer are dropped.
  void Track(std::span<const std::uintptr_t> windows) {
    Display* display = connection_->display();
    for (const std::uintptr_t window : windows) {
      if (std::find(own_.begin(), own_.end(), window) == own_.end()) {
        XSelectInput(display, static_cast<Window>(window), FocusChangeMask);
      }
    }
    own_.assign(windows.begin(), windows.end());
    inside_.assign(own_.size(), false);
    const unsigned long asked = NextRequest(display);
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (connection_->Broken()) return;
    const Window root = DefaultRootWindow(display);
    root_ = focus == None ? RootFocus::Nowhere
            : focus == PointerRoot ? RootFocus::Pointer
            : focus == root ? RootFocus::Root
                            : RootFocus::Elsewhere;
    if (root_ != RootFocus::Elsewhere) return ReadEvents(asked);
    for (std::size_t i = 0; i < own_.size(); ++i) {
      inside_[i] = static_cast<Window>(own_[i]) == focus || Inside(focus, static_cast<Window>(own_[i]));
    }
    ReadEvents(asked);
  }

  // Takes in the focus events waiting; those of requests before `since` are out of date.
  void ReadEvents(unsigned long since) {
    Display* display = connection_->display();
    const Window root = DefaultRootWindow(display);
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if ((event.type != FocusIn && event.type != FocusOut) || event.xfocus.serial < since) continue;
      const XFocusChangeEvent& change = event.xfocus;
      if (change.window == root) {
        if (change.detail == NotifyPointer) {
          // The pointer's way into or out of PointerRoot's window: the root's own events say it.
        } else if (change.type == FocusOut) {
          root_ = RootFocus::Elsewhere;
        } else if (change.detail == NotifyPointerRoot) {
          root_ = RootFocus::Pointer;
        } else if (change.detail == NotifyDetailNone) {
          root_ = RootFocus::Nowhere;
        } else if (change.detail == NotifyAncestor || change.detail == NotifyInferior ||
                   change.detail == NotifyNonlinear) {
          root_ = RootFocus::Root;
        } else {
          root_ = RootFocus::Elsewhere;
        }
        continue;
      }
      for (std::size_t i = 0; i < own_.size(); ++i) {
        if (static_cast<Window>(own_[i]) != change.window) continue;
        // Out to a window inside it: the focus is still in it. In from the pointer: only the
        // root's state decides then.
        if (change.type == FocusIn && change.detail != NotifyPointer) inside_[i] = true;
        if (change.type == FocusOut && change.detail != NotifyInferior) inside_[i] = false;
      }
    }
  }

  // Whether `window` lies inside `top`.
  bool Inside(Window window, Window top) {
    Display* display = connection_->display();
    Window current = window;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, current, &root, &parent, &children, &count)) break;  // gone
      if (children != nullptr) XFree(children);
      if (parent == None || parent == root) break;
      if (parent == top) return true;
      current = parent;
    }
    return false;
  }

  // Whether the deepest window under the pointer lies inside one of `windows`.
  bool UnderPointer(Window root, std::span<const std::uintptr_t> windows) {
    Display* display = connection_->display();
    Window current = root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      Window pointerRoot = None, child = None;
      int rootX = 0, rootY = 0, x = 0, y = 0;
      unsigned buttons = 0;
      if (!XQueryPointer(display, current, &pointerRoot, &child, &rootX, &rootY, &x, &y,
                         &buttons) ||
          child == None) {
        return false;
      }
      if (Contains(windows, child)) return true;
      current = child;
    }
    return false;
  }

  std::unique_ptr<X11PrivateDisplay> connection_;
  std::vector<std::uintptr_t> own_;  // the windows whose focus events are selected
  std::vector<bool> inside_;         // by window of own_: the focus is in it
  RootFocus root_ = RootFocus::Elsewhere;
};

}  // namespace

std::unique_ptr<KeyboardFocus> SystemKeyboardFocus() {
  auto connection = X11PrivateDisplay::Open({});
  if (!connection) return nullptr;
  return std::make_unique<X11KeyboardFocus>(std::move(connection));
}

}  // namespace vemo
