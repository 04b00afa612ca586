// SPDX-License-Identifier: GPL-3.0-or-later
// SystemKeyboardFocus on X11: the server's focus decides the moment it changes, a window inside
// ours counts as ours, and with the focus on the root the window under the pointer decides.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/focus/keyboard_focus.h"
#include "support/x11/private_x_server.h"
#include "support/x11/x11_key_recorder.h"

// After gtest: Xlib's macros must not reach it.
#include <X11/Xlib.h>

namespace vemo {
namespace {

Window MappedWindow(Display* display, Window parent, int x, int width) {
  const Window window = XCreateSimpleWindow(display, parent, x, 0, static_cast<unsigned>(width), 200, 0, 0, 0);
  XMapWindow(display, window);
  return window;
}

TEST(X11KeyboardFocus, FollowsTheServerAtOnceAndSaysSoWhenTheServerIsGone) {
  test::PrivateXServer server;  // no other test moves its focus or pointer
  setenv("DISPLAY", server.Name().c_str(), 1);
  Display* display = test::OpenOrThrow(server.Name().c_str());
  const Window root = DefaultRootWindow(display);
  // vemo's top-level window (x 0-199) with a window inside it, and another program's beside it.
  const Window own = MappedWindow(display, root, 0, 200);
  const Window inner = MappedWindow(display, own, 50, 100);
  const Window other = MappedWindow(display, root, 300, 200);
  XSync(display, False);

  const std::unique_ptr<KeyboardFocus> focus = SystemKeyboardFocus();
  ASSERT_NE(focus, nullptr);
  using Ids = std::vector<std::uintptr_t>;
  const Ids ours{own};
  struct Case {
    const char* what;
    Window focus;
    int pointerX;  // over ours below 200, over the other program's from 300
    Ids windows;
    bool expected;
  };
  const Case cases[] = {
      {"our window", own, 400, ours, true},
      {"a window inside ours", inner, 400, ours, true},
      {"another program's window, the pointer over ours", other, 100, ours, false},
      {"the same window once it is one of ours", other, 100, {own, other}, true},
      {"it is another program's again", other, 100, ours, false},
      {"no windows of ours shown", own, 100, {}, false},
      {"no focus: keys go nowhere", None, 100, ours, false},
      {"pointer root, the pointer over the window inside ours", PointerRoot, 100, ours, true},
      {"pointer root, the pointer over the other program's", PointerRoot, 400, ours, false},
      {"the root, the pointer over ours", root, 100, ours, true},
  };
  for (const Case& c : cases) {
    // The question follows the change on another connection without waiting: the server
    // answers it after the change.
    XSetInputFocus(display, c.focus, RevertToNone, CurrentTime);
    XWarpPointer(display, None, root, 0, 0, 0, 0, c.pointerX, 100);
    XSync(display, False);
    EXPECT_EQ(focus->IsIn(c.windows), std::optional<bool>(c.expected)) << c.what;
  }

  XCloseDisplay(display);  // Xlib would end the test on its own connection's loss
  server.Stop();
  EXPECT_EQ(focus->IsIn(ours), std::nullopt) << "the server is gone: the toolkit must decide";
  EXPECT_EQ(focus->IsIn(ours), std::nullopt);
}

}  // namespace
}  // namespace vemo
