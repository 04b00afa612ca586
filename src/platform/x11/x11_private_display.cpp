// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/x11_private_display.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace vemo {

struct X11PrivateDisplayHandlers {
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Guarded by Mutex().
  static std::vector<X11PrivateDisplay*>& Displays() {
    static std::vector<X11PrivateDisplay*> displays;
    return displays;
  }
  static XErrorHandler& PreviousError() {
    static XErrorHandler handler = nullptr;
    return handler;
  }
  static XIOErrorHandler& PreviousIoError() {
    static XIOErrorHandler handler = nullptr;
    return handler;
  }

  static X11PrivateDisplay* Find(Display* display) {
    std::lock_guard lock(Mutex());
    auto& all = Displays();
    auto it = std::find_if(all.begin(), all.end(),
                           [display](X11PrivateDisplay* d) { return d->display_ == display; });
    return it == all.end() ? nullptr : *it;
  }

  static int OnError(Display* display, XErrorEvent* event) {
    if (Find(display) != nullptr) return 0;  // ours: ignored, never fatal
    XErrorHandler previous;
    {
      std::lock_guard lock(Mutex());
      previous = PreviousError();
    }
    return previous != nullptr ? previous(display, event) : 0;
  }

  static int OnIoError(Display* display) {
    if (X11PrivateDisplay* ours = Find(display)) {
      ours->broken_.store(true, std::memory_order_relaxed);
      return 0;  // Xlib goes on to the connection's exit handler
    }
    XIOErrorHandler previous;
    {
      std::lock_guard lock(Mutex());
      previous = PreviousIoError();
    }
    if (previous != nullptr) return previous(display);
    std::exit(1);  // what Xlib itself would have done
  }

#if defined(VEMO_HAVE_XSETIOERROREXITHANDLER)
  static void OnIoExit(Display*, void* self) {
    // Returning instead of exiting leaves the connection marked dead inside Xlib.
    static_cast<X11PrivateDisplay*>(self)->broken_.store(true, std::memory_order_relaxed);
  }
#endif

  // Puts our handlers in front of whatever is installed now. Done at every open, so that a
  // handler installed since (by Qt, say) is chained rather than lost for our connections.
  static void Install() {
    XErrorHandler oldError = XSetErrorHandler(OnError);
    XIOErrorHandler oldIo = XSetIOErrorHandler(OnIoError);
    std::lock_guard lock(Mutex());
    if (oldError != OnError) PreviousError() = oldError;
    if (oldIo != OnIoError) PreviousIoError() = oldIo;
  }
};

X11PrivateDisplay::X11PrivateDisplay(Display* display, std::string name)
    : display_(display), name_(std::move(name)) {}

std::unique_ptr<X11PrivateDisplay> X11PrivateDisplay::Open(const std::string& name, Result* result) {
  const char* env = std::getenv("DISPLAY");
  std::string shown = name.empty() ? (env != nullptr ? env : "") : name;
  if (shown.empty()) {
    if (result != nullptr) *result = Result::Failure("没有 X 显示：DISPLAY 未设置，请在桌面会话中运行 vemo");
    return nullptr;
  }
  Display* display = XOpenDisplay(shown.c_str());
  if (display == nullptr) {
    if (result != nullptr) {
      *result = Result::Failure("无法连接 X 显示“" + shown + "”：请确认 X 服务器正在运行，且当前用户有权连接");
    }
    return nullptr;
  }
  X11PrivateDisplayHandlers::Install();
  std::unique_ptr<X11PrivateDisplay> self(new X11PrivateDisplay(display, shown));
  {
    std::lock_guard lock(X11PrivateDisplayHandlers::Mutex());
    X11PrivateDisplayHandlers::Displays().push_back(self.get());
  }
#if defined(VEMO_HAVE_XSETIOERROREXITHANDLER)
  XSetIOErrorExitHandler(display, X11PrivateDisplayHandlers::OnIoExit, self.get());
#endif
  if (result != nullptr) *result = Result();
  return self;
}

X11PrivateDisplay::~X11PrivateDisplay() {
  // Closing syncs, which may still report errors: stay registered until it is done.
  XCloseDisplay(display_);
  std::lock_guard lock(X11PrivateDisplayHandlers::Mutex());
  auto& all = X11PrivateDisplayHandlers::Displays();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

}  // namespace vemo
