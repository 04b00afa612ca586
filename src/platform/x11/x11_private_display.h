// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An X connection of our own (key output, window activation) that never ends the process.
//
// Xlib's default handlers call exit() on a protocol error (BadWindow, ...) and on an I/O error
// (the server went away). On a connection of ours both are caught: protocol errors are ignored
// (our callers treat a failed request as one that did nothing), and an I/O error marks the
// connection broken; Xlib then turns every later call on it into a no-op, so it is safe to keep
// calling until we close it. Connections that are not ours (Qt's, a test's) keep whatever
// handlers were there before.
//
// Xlib's handlers are process-wide: every Open puts ours in front of the ones installed at that
// moment, which still get the errors of other connections. Whoever installs handlers after the
// last Open (Qt does so when its X connection starts) replaces ours, and their I/O handler may
// exit on our connection too; so open these after QApplication exists. Where this libX11 lacks
// XSetIOErrorExitHandler (before 1.8) an I/O error still ends the process: Xlib exits as soon
// as the handler returns.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/result.h"

namespace vemo {

class X11PrivateDisplay {
 public:
  // Opens `name` (empty: $DISPLAY). On failure returns null and says why in *result.
  static std::unique_ptr<X11PrivateDisplay> Open(const std::string& name, Result* result = nullptr);

  ~X11PrivateDisplay();
  X11PrivateDisplay(const X11PrivateDisplay&) = delete;
  X11PrivateDisplay& operator=(const X11PrivateDisplay&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  // The server connection was lost; nothing sent on it arrives any more.
  bool Broken() const { return broken_.load(std::memory_order_relaxed); }

 private:
  X11PrivateDisplay(Display* display, std::string name);
  friend struct X11PrivateDisplayHandlers;

  Display* display_;
  std::string name_;
  std::atomic<bool> broken_{false};
};

}  // namespace vemo
