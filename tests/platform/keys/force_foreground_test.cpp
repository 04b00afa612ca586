// SPDX-License-Identifier: GPL-3.0-or-later
// ForceForeground on X11 against Xvfb (scripts/with-test-servers). Xvfb runs no window
// manager, so it must raise and focus the window itself; a small stand-in window manager checks
// that with one running it asks through _NET_ACTIVE_WINDOW instead.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/activate/force_foreground.h"
#include "support/x11/x11_key_recorder.h"

// After gtest: Xlib's macros must not reach it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vemo {
namespace {

using namespace std::chrono_literals;

int gErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++gErrors;
  return 0;
}

// A client of its own with one top-level window, like a separate program.
class Client {
 public:
  explicit Client(const char* title) : display_(test::OpenOrThrow()) {
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 100, 100, 300, 200, 0, 0, 0);
    XStoreName(display_, window_, title);
    XSync(display_, False);
  }
  ~Client() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  Window window() const { return window_; }

  void Map() {
    XMapRaised(display_, window_);
    WaitFor([&] { return MapState() == IsViewable; });
  }
  // What a window manager leaves after minimizing: unmapped, WM_STATE Iconic.
  void Iconify() {
    XUnmapWindow(display_, window_);
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    long state[2] = {IconicState, None};
    XChangeProperty(display_, window_, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    WaitFor([&] { return MapState() == IsUnmapped; });
  }
  void TakeFocus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  int MapState() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes.map_state;
  }

  template <typename Predicate>
  static bool WaitFor(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// Observes the server from outside: stacking order and focus.
class Observer : public Client {
 public:
  Observer() : Client("observer") {}
  // Position among the root's children, bottom first; -1 when not a child.
  int StackIndex(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int index = -1;
    if (XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        if (children[i] == window) index = static_cast<int>(i);
      }
      XFree(children);
    }
    return index;
  }
  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
  }
  int MapStateOf(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display(), window, &attributes);
    return attributes.map_state;
  }
};

class ForceForegroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && display[0] != '\0')
        << "needs an X server: run under scripts/with-test-servers";
    ours_ = std::make_unique<Client>("ours");
    other_ = std::make_unique<Client>("another program");
  }

  // Ours mapped first, the other program's window over it with the focus.
  void CoverOurs() {
    ours_->Map();
    other_->Map();
    other_->TakeFocus();
    ASSERT_GT(observer_.StackIndex(other_->window()), observer_.StackIndex(ours_->window()));
    ASSERT_EQ(observer_.Focus(), other_->window());
  }

  void ExpectOursInFrontWithFocus() {
    EXPECT_EQ(observer_.MapStateOf(ours_->window()), IsViewable);
    EXPECT_GT(observer_.StackIndex(ours_->window()), observer_.StackIndex(other_->window()));
    EXPECT_EQ(observer_.Focus(), ours_->window());
  }

  Observer observer_;
  std::unique_ptr<Client> ours_, other_;
};

TEST_F(ForceForegroundTest, CoveredWindowComesToTheTopWithTheFocus) {
  CoverOurs();
  ForceForeground(ours_->window());
  ExpectOursInFrontWithFocus();
}

TEST_F(ForceForegroundTest, MinimizedOrHiddenWindowIsShownOnTopWithTheFocus) {
  for (bool iconic : {true, false}) {
    SCOPED_TRACE(iconic ? "iconic" : "withdrawn");
    CoverOurs();
    if (iconic) {
      ours_->Iconify();
    } else {
      XUnmapWindow(ours_->display(), ours_->window());
      XSync(ours_->display(), False);
    }
    ASSERT_NE(observer_.MapStateOf(ours_->window()), IsViewable);
    ForceForeground(ours_->window());
    ExpectOursInFrontWithFocus();
  }
}

TEST_F(ForceForegroundTest, WindowAlreadyInFrontStaysThere) {
  other_->Map();
  ours_->Map();
  ours_->TakeFocus();
  ForceForeground(ours_->window());
  ExpectOursInFrontWithFocus();
}

TEST_F(ForceForegroundTest, WindowsThatDoNotExistAreIgnored) {
  CoverOurs();
  Window gone = XCreateSimpleWindow(ours_->display(), DefaultRootWindow(ours_->display()), 0, 0, 10,
                                    10, 0, 0, 0);
  XDestroyWindow(ours_->display(), gone);
  XSync(ours_->display(), False);
  // The process must survive the X errors these cause.
  ForceForeground(0);
  ForceForeground(gone);
  ForceForeground(0x7ffffff0);
  EXPECT_EQ(observer_.Focus(), other_->window());
}

// A stand-in EWMH window manager: it takes the root's redirection, announces itself through
// _NET_SUPPORTING_WM_CHECK and _NET_SUPPORTED, and records what clients ask of it.
class FakeWindowManager : public Client {
 public:
  FakeWindowManager() : Client("fake window manager") {
    Display* d = display();
    const Window root = DefaultRootWindow(d);
    XErrorHandler old = XSetErrorHandler(CountError);
    gErrors = 0;
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    XSetErrorHandler(old);
    if (gErrors != 0) throw std::runtime_error("another window manager runs on this display");
    check_ = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    supported_ = XInternAtom(d, "_NET_SUPPORTED", False);
    active_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    const Window self = window();
    XChangeProperty(d, root, check_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XChangeProperty(d, self, check_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&self), 1);
    XChangeProperty(d, root, supported_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&active_), 1);
    XSync(d, False);
  }
  ~FakeWindowManager() {
    XDeleteProperty(display(), DefaultRootWindow(display()), check_);
    XDeleteProperty(display(), DefaultRootWindow(display()), supported_);
    XSync(display(), False);
  }

  // Waits for a _NET_ACTIVE_WINDOW request; returns it, or an event of type 0.
  XClientMessageEvent WaitForActivation(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display()) > 0) {
        XEvent event;
        XNextEvent(display(), &event);
        if (event.type == ConfigureRequest) raised_.push_back(event.xconfigurerequest.window);
        if (event.type == ClientMessage && event.xclient.message_type == active_)
          return event.xclient;
      }
      std::this_thread::sleep_for(2ms);
    }
    return XClientMessageEvent{};
  }
  const std::vector<Window>& raiseRequests() const { return raised_; }

 private:
  Atom check_ = 0, supported_ = 0, active_ = 0;
  std::vector<Window> raised_;
};

TEST_F(ForceForegroundTest, UnderAWindowManagerAsksItToActivateTheWindow) {
  CoverOurs();
  FakeWindowManager manager;
  ForceForeground(ours_->window());
  const XClientMessageEvent request = manager.WaitForActivation(2s);
  ASSERT_EQ(request.type, ClientMessage) << "no _NET_ACTIVE_WINDOW request arrived";
  EXPECT_EQ(request.window, ours_->window());
  EXPECT_EQ(request.format, 32);
  EXPECT_EQ(request.data.l[0], 2);   // source indication: pager, i.e. the user asked
  EXPECT_NE(request.data.l[1], 0);   // a real server time, not CurrentTime
  manager.WaitForActivation(100ms);  // collect the raise request that follows
  EXPECT_EQ(manager.raiseRequests(), std::vector<Window>{ours_->window()});
  // The focus is the window manager's to give: not taken behind its back.
  EXPECT_EQ(observer_.Focus(), other_->window());
}

}  // namespace
}  // namespace vemo
