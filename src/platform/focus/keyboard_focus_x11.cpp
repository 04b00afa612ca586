// SPDX-License-Identifier: GPL-3.0-or-later
// SystemKeyboardFocus on X11, on a connection of its own (the toolkit's is not ours to use).
// A question costs one round trip (XGetInputFocus) while the focus stays where it is; the
// server answers after every request that reached it before, a focus change included.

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
      : connection_(std::move(connection)) {}

  std::optional<bool> IsIn(std::span<const std::uintptr_t> windows) override {
    Display* display = connection_->display();
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (connection_->Broken()) return std::nullopt;
    if (focus == None) return false;  // keys are dropped
    const Window root = DefaultRootWindow(display);
    // Focus on the root (PointerRoot: the root the pointer is on, as before any window took
    // the focus): keys go to the window under the pointer.
    if (focus == PointerRoot || focus == root) return UnderPointer(root, windows);
    return Contains(windows, focus) || Inside(focus, windows);
  }

 private:
  // Whether `window` lies inside one of `windows`. Qt gives its widgets no X windows of their
  // own, so this is rare; a window found to be outside is not asked about again until the
  // focus or our windows change.
  bool Inside(Window window, std::span<const std::uintptr_t> windows) {
    if (window == outside_ && std::ranges::equal(windows, ownWhenOutside_)) return false;
    Display* display = connection_->display();
    Window current = window;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, current, &root, &parent, &children, &count)) break;  // gone
      if (children != nullptr) XFree(children);
      if (parent == None || parent == root) break;
      if (Contains(windows, parent)) return true;
      current = parent;
    }
    if (connection_->Broken()) return false;
    outside_ = window;
    ownWhenOutside_.assign(windows.begin(), windows.end());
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
  Window outside_ = None;
  std::vector<std::uintptr_t> ownWhenOutside_;
};

}  // namespace

std::unique_ptr<KeyboardFocus> SystemKeyboardFocus() {
  auto connection = X11PrivateDisplay::Open({});
  if (!connection) return nullptr;
  return std::make_unique<X11KeyboardFocus>(std::move(connection));
}

}  // namespace vemo
