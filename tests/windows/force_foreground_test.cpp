// SPDX-License-Identifier: GPL-3.0-or-later
// Window activation: the system calls it makes, in order, and what it does to real windows
// (ours minimized, ours covered by the foreground window of another process, ours in front).

#include "platform/activate/force_foreground_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_window.h"

namespace vemo {
namespace {

// --- The calls and their arguments, seen through a recording set of system calls ---

std::vector<std::string> g_log;
// What FakeGetForegroundWindow returns; a test sets it to null to play a desktop without a
// foreground window.
HWND g_foregroundWindow = nullptr;

// The two thread ids differ, so the log shows which one was passed as the attaching thread and
// which as the target.
constexpr DWORD kOwnThread = 49;
constexpr DWORD kForegroundThread = 114;
HWND const kFocus = reinterpret_cast<HWND>(std::uintptr_t{0x6000});
HWND const kTarget = reinterpret_cast<HWND>(std::uintptr_t{0x7000});

std::string Text(HWND window) {
  std::ostringstream out;
  out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(window);
  return out.str();
}

// Appends one call to g_log as text, for example "AttachThreadInput(114, 49, -1)". The separator
// is empty before the first argument and ", " afterwards. With no arguments the fold expands to
// nothing and leaves the separator unused, hence maybe_unused.
template <typename... Args>
void Log(const char* call, const Args&... args) {
  std::ostringstream out;
  out << call << "(";
  [[maybe_unused]] const char* separator = "";
  ((out << separator << args, separator = ", "), ...);
  out << ")";
  g_log.push_back(out.str());
}

DWORD WINAPI FakeGetCurrentThreadId() {
  Log("GetCurrentThreadId");
  return kOwnThread;
}
HWND WINAPI FakeGetForegroundWindow() {
  Log("GetForegroundWindow");
  return g_foregroundWindow;
}
// Logs whether a process id was asked for, as "null" or "pointer", because a real address would
// differ between runs. A null window belongs to no thread and gives 0.
DWORD WINAPI FakeGetWindowThreadProcessId(HWND window, LPDWORD processId) {
  Log("GetWindowThreadProcessId", Text(window), processId == nullptr ? "null" : "pointer");
  return window == nullptr ? 0 : kForegroundThread;
}
// Fails for thread 0 and for a thread attached to itself, so the code under test also meets a
// refused attach. The call is logged either way.
BOOL WINAPI FakeAttachThreadInput(DWORD attached, DWORD attachedTo, BOOL attach) {
  Log("AttachThreadInput", attached, attachedTo, attach);
  return attached != 0 && attached != attachedTo;
}
HWND WINAPI FakeGetFocus() {
  Log("GetFocus");
  return kFocus;
}
void WINAPI FakeSwitchToThisWindow(HWND window, BOOL altTab) {
  Log("SwitchToThisWindow", Text(window), altTab);
}
BOOL WINAPI FakeSetWindowPos(HWND window, HWND after, int x, int y, int width, int height,
                             UINT flags) {
  Log("SetWindowPos", Text(window), Text(after), x, y, width, height, flags);
  return TRUE;
}

// The entries are matched by position, so their order must follow the members of ActivationCalls.
constexpr ActivationCalls kRecordingCalls{
    &FakeGetCurrentThreadId, &FakeGetForegroundWindow, &FakeGetWindowThreadProcessId,
    &FakeAttachThreadInput,  &FakeGetFocus,            &FakeSwitchToThisWindow,
    &FakeSetWindowPos,
};

// Reads data as a char, so a test using this callback must pass the address of one. Its value in
// the log shows that the pointer came through.
void LoggingCallback(HWND focus, void* data) {
  Log("callback", Text(focus), *static_cast<const char*>(data));
}

class ActivationCallsTest : public ::testing::Test {
 protected:
  // The fakes are plain functions and keep their state in globals, which would otherwise carry
  // over from the previous test.
  void SetUp() override {
    g_log.clear();
    g_foregroundWindow = reinterpret_cast<HWND>(std::uintptr_t{0x5000});
  }
};

// Pins the whole sequence. Thread 114 owns the foreground window 0x5000 and is attached to our
// thread 49; the focus is read after that and handed to the callback, and the same pair is
// detached last. The attach flag is expected as exactly -1, not just any nonzero value.
TEST_F(ActivationCallsTest, CallWithAttachedInputAttachesCallsBackAndDetaches) {
  char data = 'd';
  CallWithAttachedInput(&LoggingCallback, &data, kRecordingCalls);
  const std::vector<std::string> expected = {
      "GetCurrentThreadId()",
      "GetForegroundWindow()",
      "GetWindowThreadProcessId(0x5000, null)",
      "AttachThreadInput(114, 49, -1)",
      "GetFocus()",
      "callback(0x6000, d)",
      "AttachThreadInput(114, 49, 0)",
  };
  EXPECT_EQ(g_log, expected);
}

// With no foreground window the thread id is 0 and the fake refuses the attach. The callback must
// still run once with the focus, and the detach is still issued with the same arguments, 0 and 49.
TEST_F(ActivationCallsTest, NoForegroundWindowStillCallsBackAndDetaches) {
  g_foregroundWindow = nullptr;
  char data = 'd';
  CallWithAttachedInput(&LoggingCallback, &data, kRecordingCalls);
  const std::vector<std::string> expected = {
      "GetCurrentThreadId()",
      "GetForegroundWindow()",
      "GetWindowThreadProcessId(0x0, null)",
      "AttachThreadInput(0, 49, -1)",
      "GetFocus()",
      "callback(0x6000, d)",
      "AttachThreadInput(0, 49, 0)",
  };
  EXPECT_EQ(g_log, expected);
}

// The exception must reach the caller, and the detach must be the last logged call, so it has to
// happen while the stack unwinds. The lambda never reads its data, so null will do.
TEST_F(ActivationCallsTest, CallbackThatThrowsStillDetaches) {
  EXPECT_THROW(CallWithAttachedInput([](HWND, void*) { throw std::runtime_error("callback"); },
                                     nullptr, kRecordingCalls),
               std::runtime_error);
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.back(), "AttachThreadInput(114, 49, 0)");
}

// The switch comes before the raise, and both lie between attach and detach. GetFocus is logged
// too, although neither call uses its result.
TEST_F(ActivationCallsTest, ForceForegroundSwitchesAndRaisesWhileAttached) {
  ForceForeground(kTarget, kRecordingCalls);
  const std::vector<std::string> expected = {
      "GetCurrentThreadId()",
      "GetForegroundWindow()",
      "GetWindowThreadProcessId(0x5000, null)",
      "AttachThreadInput(114, 49, -1)",
      "GetFocus()",
      "SwitchToThisWindow(0x7000, -1)",
      "SetWindowPos(0x7000, 0x0, 0, 0, 0, 0, 3)",  // HWND_TOP, SWP_NOSIZE | SWP_NOMOVE
      "AttachThreadInput(114, 49, 0)",
  };
  EXPECT_EQ(g_log, expected);
}

// --- Real windows ---

using test::CoverWindowProcess;
using test::PumpUntil;
using test::RecordingWindow;

class ForceForegroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Handle(), nullptr) << window_.CreateError();
  }

  // Needs all three conditions: a window can be the foreground window while minimized, or while
  // another window lies over it. The last one asks which window is really at its centre.
  bool InFront() const {
    return GetForegroundWindow() == window_.Handle() && !IsIconic(window_.Handle()) &&
           test::WindowAtCentreOf(window_.Handle()) == window_.Handle();
  }

  // The window's rectangle in screen coordinates at the time of the call. It stays all zero if the
  // query fails.
  RECT Area() const {
    RECT rect{};
    GetWindowRect(window_.Handle(), &rect);
    return rect;
  }

  // A member of the fixture, so each test gets a new window and no minimized or covered state
  // carries over.
  RecordingWindow window_{200, 150, 300, 200};
};

TEST_F(ForceForegroundTest, RestoresMinimizedWindow) {
  ASSERT_TRUE(window_.TakeFocus());
  ShowWindow(window_.Handle(), SW_MINIMIZE);
  // Waits for the minimized state first; otherwise the final check could pass on a window that had
  // never been minimized.
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(window_.Handle()) != FALSE; }));

  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }))
      << "iconic " << IsIconic(window_.Handle()) << ", foreground "
      << (GetForegroundWindow() == window_.Handle());
}

TEST_F(ForceForegroundTest, BringsWindowCoveredByAnotherProgramToFront) {
  CoverWindowProcess cover(Area());
  ASSERT_TRUE(cover.Started()) << cover.Error();
  // Being the foreground window and lying on top of ours are separate facts, so both are awaited
  // before the call under test.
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
  // Here the window is already minimized, so Area() is not its restored area. The test needs the
  // other process to hold the foreground, and does not check that ours is covered.
  CoverWindowProcess cover(Area());
  ASSERT_TRUE(cover.Started()) << cover.Error();
  ASSERT_TRUE(cover.WaitUntilForeground()) << cover.Error();

  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }))
      << "iconic " << IsIconic(window_.Handle()) << ", foreground "
      << (GetForegroundWindow() == window_.Handle());
}

// InFront() can already hold before the call; the test is that the call does not undo it.
TEST_F(ForceForegroundTest, WindowAlreadyInFrontStaysThere) {
  ASSERT_TRUE(window_.TakeFocus());
  ForceForeground(window_.Handle());
  EXPECT_TRUE(PumpUntil([&] { return InFront(); }));
}

// Passes the handle as an integer, which selects the overload taking a std::uintptr_t.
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
  // GetFocus reports only the focus of the calling thread's own input queue. Null here shows that
  // a focus seen later in the callback comes from the attach.
  ASSERT_TRUE(PumpUntil([] { return GetFocus() == nullptr; }))
      << "before the attach, another program's focus must not be visible to us";

  // The callback is a lambda without captures, as a plain function pointer requires, so its
  // results travel through the data pointer.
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
  // The cover process sets the focus to its own window, so that handle is the one expected while
  // attached.
  EXPECT_EQ(seen.focus, cover.Window());
  // Null again, as before the call: the other program's focus is out of reach once detached.
  EXPECT_EQ(GetFocus(), nullptr) << "the input stayed attached after the call";
}

// No attach is possible to our own thread; the callback runs all the same.
TEST_F(ForceForegroundTest, CallbackRunsWhenForegroundIsOurOwn) {
  ASSERT_TRUE(window_.TakeFocus());
  int calls = 0;
  HWND focus = nullptr;
  // Holds pointers to the locals above, so the callback writes straight into calls and focus.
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
  // Our own thread has the focus here, so GetFocus finds the window without an attach.
  EXPECT_EQ(focus, window_.Handle());
}

}  // namespace
}  // namespace vemo
