// SPDX-License-Identifier: GPL-3.0-or-later
// The X server's layout as the uinput output reads it, on an Xvfb of the test's own whose
// layout setxkbmap sets: the same key for every digit, letter and punctuation key as the XTest
// output presses, and a new layout or group seen without asking the server again.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/x11_keyboard_layout.h"
#include "platform/keys/xtest_key_output.h"
#include "support/x11/private_x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace vemo {
namespace {

using namespace std::chrono_literals;
using test::PrivateXServer;

bool SetLayout(const PrivateXServer& server, const std::string& layout) {
  const std::string command = "setxkbmap -display " + server.Name() + " -model pc105 -layout " + layout;
  return std::system(command.c_str()) == 0;
}

// The change reaches the source as an event: wait for it, a bounded while.
bool Eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 100; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

int CodeOf(X11KeyboardLayout& source, VirtualKey key) {
  const KeyPositions* positions = source.Current();
  return positions != nullptr ? positions->EvdevCodeOf(key) : -1;
}

TEST(X11KeyboardLayout, PressesTheKeysXTestPressesAndFollowsANewLayout) {
  PrivateXServer server;
  ASSERT_TRUE(SetLayout(server, "us"));
  const auto source = X11KeyboardLayout::Open(server.Name());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CodeOf(*source, 'Z'), KEY_Z);

  for (const char* layout : {"fr", "de", "us"}) {
    ASSERT_TRUE(SetLayout(server, layout));
    const int expectedZ = std::string(layout) == "fr" ? KEY_W : std::string(layout) == "de" ? KEY_Y : KEY_Z;
    ASSERT_TRUE(Eventually([&] { return CodeOf(*source, 'Z') == expectedZ; })) << layout;
    // A new connection: the XTest output reads the layout as it is now.
    XTestKeyOutput xtest(server.Name());
    ASSERT_TRUE(xtest.Working()) << xtest.LastError();
    for (const EvdevKey& row : kEvdevKeys) {
      EXPECT_EQ(static_cast<unsigned>(CodeOf(*source, row.key) + kEvdevToXKeycodeOffset), xtest.KeycodeOf(row.key))
          << layout << " key 0x" << std::hex << row.key;
    }
  }
}

TEST(X11KeyboardLayout, FollowsTheGroupInUseAndKeepsTheLastLayoutWhenTheServerGoes) {
  PrivateXServer server;
  ASSERT_TRUE(SetLayout(server, "us,de"));
  const auto source = X11KeyboardLayout::Open(server.Name());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CodeOf(*source, 'Z'), KEY_Z);

  Display* display = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(display, nullptr);
  XkbLockGroup(display, XkbUseCoreKbd, 1);  // the user switches to the second layout
  XSync(display, False);
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'Z') == KEY_Y; }));
  XkbLockGroup(display, XkbUseCoreKbd, 0);
  XSync(display, False);
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'Z') == KEY_Z; }));
  XkbLockGroup(display, XkbUseCoreKbd, 1);
  XSync(display, False);
  EXPECT_TRUE(Eventually([&] { return CodeOf(*source, 'Z') == KEY_Y; }));
  XCloseDisplay(display);

  server.Stop();
  EXPECT_EQ(CodeOf(*source, 'Z'), KEY_Y);
  EXPECT_EQ(CodeOf(*source, 'Z'), KEY_Y);
}

TEST(X11KeyboardLayout, NoServerIsNoSource) {
  PrivateXServer server;
  const std::string name = server.Name();
  server.Stop();
  EXPECT_EQ(X11KeyboardLayout::Open(name), nullptr);
}

}  // namespace
}  // namespace vemo
