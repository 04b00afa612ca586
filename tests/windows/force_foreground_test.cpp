// Window activation against real windows: ours minimized, ours covered by the foreground
// window of another process, ours already in front.

#include "force_foreground_windows.h"

#include <gtest/gtest.h>

#include "test_window.h"

namespace vemo {
namespace {

using test::CoverWindowProcess;
using test::PumpUntil;
using test::RecordingWindow;

class ForceForegroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Handle(), nullptr)
        << "could not create a window (error " << GetLastError()
        << "); under Wine, DISPLAY must name a running X server";
  }

  bool InFront() const {
    return GetForegroundWindow() == window_.Handle() && !IsIconic(window_.Handle()) &&
           test::WindowAtCentreOf(window_.Handle()) == window_.Handle();
  }

  RECT Area() const {
    RECT rect{};
    GetWindowRect(window_.Handle(), &rect);
    return rect;
  }

  RecordingWindow window_{200, 150, 300, 200};
};

TEST_F(ForceForegroundTest, RestoresMinimizedWindow) {
  ASSERT_TRUE(window_.TakeFocus());
  ShowWindow(window_.Handle(), SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window_.Handle()) != FALSE; }));

  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }))
      << "iconic " << IsIconic(window_.Handle()) << ", foreground "
      << (GetForegroundWindow() == window_.Handle());
}

TEST_F(ForceForegroundTest, BringsWindowCoveredByAnotherProgramToFront) {
  CoverWindowProcess cover(Area());
  ASSERT_TRUE(cover.Started()) << cover.Error();
  ASSERT_TRUE(cover.WaitUntilForeground()) << cover.Error();
  ASSERT_TRUE(PumpUntil([&] { return test::WindowAtCentreOf(window_.Handle()) == cover.Window(); }))
      << "the other program's window does not cover ours";

  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }))
      << "foreground " << (GetForegroundWindow() == window_.Handle()) << ", on top "
      << (test::WindowAtCentreOf(window_.Handle()) == window_.Handle());
}

TEST_F(ForceForegroundTest, RestoresMinimizedWindowWhileAnotherProgramHasForeground) {
  ShowWindow(window_.Handle(), SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window_.Handle()) != FALSE; }));
  CoverWindowProcess cover(Area());
  ASSERT_TRUE(cover.Started()) << cover.Error();
  ASSERT_TRUE(cover.WaitUntilForeground()) << cover.Error();

  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }))
      << "iconic " << IsIconic(window_.Handle()) << ", foreground "
      << (GetForegroundWindow() == window_.Handle());
}

TEST_F(ForceForegroundTest, WindowAlreadyInFrontStaysThere) {
  ASSERT_TRUE(window_.TakeFocus());
  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }));
}

TEST_F(ForceForegroundTest, NativeHandleFormReachesSameWindow) {
  ShowWindow(window_.Handle(), SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window_.Handle()) != FALSE; }));
  ForceForeground(reinterpret_cast<std::uintptr_t>(window_.Handle()));
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }));
}

// While attached, our thread shares the other program's input state: the callback sees its
// focus window. Afterwards the input is detached again.
TEST_F(ForceForegroundTest, CallbackSeesForegroundFocusWhileAttached) {
  CoverWindowProcess cover(Area());
  ASSERT_TRUE(cover.Started()) << cover.Error();
  ASSERT_TRUE(cover.WaitUntilForeground()) << cover.Error();
  ASSERT_TRUE(PumpUntil([] { return GetFocus() == nullptr; }))
      << "before the attach, another program's focus must not be visible to us";

  struct Seen {
    int calls = 0;
    HWND focus = nullptr;
    void* data = nullptr;
  } seen;
  CallWithAttachedInput(
      [](HWND focus, void* data) {
        auto* s = static_cast<Seen*>(data);
        ++s->calls;
        s->focus = focus;
        s->data = data;
      },
      &seen);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.data, &seen);
  EXPECT_EQ(seen.focus, cover.Window());
  EXPECT_EQ(GetFocus(), nullptr) << "the input stayed attached after the call";
}

// No attach is possible to our own thread; the callback runs all the same.
TEST_F(ForceForegroundTest, CallbackRunsWhenForegroundIsOurOwn) {
  ASSERT_TRUE(window_.TakeFocus());
  int calls = 0;
  HWND focus = nullptr;
  struct Seen {
    int* calls;
    HWND* focus;
  } seen{&calls, &focus};
  CallWithAttachedInput(
      [](HWND f, void* data) {
        auto* s = static_cast<Seen*>(data);
        ++*s->calls;
        *s->focus = f;
      },
      &seen);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(focus, window_.Handle());
}

}  // namespace
}  // namespace vemo
