// SPDX-License-Identifier: GPL-3.0-or-later
#include "x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "e2e_helpers.h"

namespace vemo::test {

namespace {

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

}  // namespace

struct XDesktop::Impl {
  Display* display = nullptr;
  Window root = 0;
  XErrorHandler previousHandler = nullptr;

  std::vector<Window> Children(Window parent) const {
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) != 0 && children != nullptr) {
      result.assign(children, children + count);
      XFree(children);
    }
    return result;
  }

  Window Parent(Window window) const {
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &rootReturn, &parentReturn, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parentReturn;
  }

  std::string Title(Window window) const {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<const char*>(data), items);
      XFree(data);
      if (!title.empty()) return title;
    }
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      title = name;
      XFree(name);
    }
    return title;
  }

  std::string ResClass(Window window) const {
    XClassHint hint{};
    std::string result;
    if (XGetClassHint(display, window, &hint) != 0) {
      if (hint.res_class != nullptr) result = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    return result;
  }

  bool Attributes(Window window, XWindowAttributes& attributes) const {
    return XGetWindowAttributes(display, window, &attributes) != 0;
  }

  bool Viewable(Window window) const {
    XWindowAttributes attributes{};
    return Attributes(window, attributes) && attributes.map_state == IsViewable;
  }

  void ForEachWindow(Window from, const std::function<void(Window)>& visit) const {
    for (const Window child : Children(from)) {
      visit(child);
      ForEachWindow(child, visit);
    }
  }

  KeyCode Code(KeySym symbol) const { return XKeysymToKeycode(display, symbol); }

  void Key(KeyCode code, bool press) const { XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime); }
};

XDesktop::XDesktop() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  if (impl_->display == nullptr) {
    delete impl_;
    throw std::runtime_error("no X server: run the test under scripts/with-test-servers (DISPLAY)");
  }
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(impl_->display, &event, &error, &major, &minor) == 0) {
    XCloseDisplay(impl_->display);
    delete impl_;
    throw std::runtime_error("the X server has no XTEST extension");
  }
  impl_->root = DefaultRootWindow(impl_->display);
  impl_->previousHandler = XSetErrorHandler(IgnoreXErrors);
}

XDesktop::~XDesktop() {
  XSetErrorHandler(impl_->previousHandler);
  XCloseDisplay(impl_->display);
  delete impl_;
}

unsigned long XDesktop::WaitForTopLevel(const std::string& title, std::chrono::milliseconds timeout) {
  Window found = 0;
  WaitFor(timeout, [&] {
    for (const Window child : impl_->Children(impl_->root)) {
      if (impl_->Viewable(child) && impl_->Title(child) == title) {
        found = child;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool XDesktop::WaitForMapped(unsigned long window, bool mapped, std::chrono::milliseconds timeout) {
  return WaitFor(timeout, [&] { return impl_->Viewable(window) == mapped; });
}

bool XDesktop::IsMapped(unsigned long window) { return impl_->Viewable(window); }

ScreenRect XDesktop::RootGeometry(unsigned long window) {
  XWindowAttributes attributes{};
  if (!impl_->Attributes(window, attributes)) return {};
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(impl_->display, window, impl_->root, 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

unsigned long XDesktop::TrayOwner() {
  const Atom selection = XInternAtom(impl_->display, "_NET_SYSTEM_TRAY_S0", False);
  return XGetSelectionOwner(impl_->display, selection);
}

unsigned long XDesktop::WaitForTrayIcon(const std::string& resClass, std::chrono::milliseconds timeout) {
  Window found = 0;
  WaitFor(timeout, [&] {
    const std::vector<Window> topLevels = impl_->Children(impl_->root);
    for (const Window top : topLevels) {
      impl_->ForEachWindow(top, [&](Window window) {
        if (found == 0 && impl_->ResClass(window) == resClass && impl_->Viewable(window)) found = window;
      });
      if (found != 0) return true;
    }
    return false;
  });
  return found;
}

unsigned long XDesktop::WaitForPopup(const std::string& resClass, std::chrono::milliseconds timeout) {
  Window found = 0;
  WaitFor(timeout, [&] {
    for (const Window child : impl_->Children(impl_->root)) {
      XWindowAttributes attributes{};
      if (impl_->Attributes(child, attributes) && attributes.override_redirect && attributes.map_state == IsViewable &&
          impl_->ResClass(child) == resClass) {
        found = child;
        return true;
      }
    }
    return false;
  });
  return found;
}

void XDesktop::Click(int rootX, int rootY, unsigned button) {
  XTestFakeMotionEvent(impl_->display, -1, rootX, rootY, CurrentTime);
  XSync(impl_->display, False);
  // Give the client under the pointer its enter/motion events before the button goes down.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(impl_->display, button, True, CurrentTime);
  XSync(impl_->display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XTestFakeButtonEvent(impl_->display, button, False, CurrentTime);
  XSync(impl_->display, False);
}

void XDesktop::DoubleClick(int rootX, int rootY, unsigned button) {
  XTestFakeMotionEvent(impl_->display, -1, rootX, rootY, CurrentTime);
  XSync(impl_->display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 2; ++i) {  // well inside the usual 400 ms double-click interval
    XTestFakeButtonEvent(impl_->display, button, True, CurrentTime);
    XSync(impl_->display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(impl_->display, button, False, CurrentTime);
    XSync(impl_->display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

void XDesktop::Type(const std::string& text) {
  for (const char c : text) {
    KeySym symbol = NoSymbol;
    if (c == '=') {
      symbol = XK_equal;
    } else if (c == '\n') {
      symbol = XK_Return;
    } else {
      const char name[2] = {c, '\0'};
      symbol = XStringToKeysym(name);
    }
    const KeyCode code = impl_->Code(symbol);
    if (code == 0) throw std::runtime_error(std::string("no key types '") + c + "'");
    impl_->Key(code, true);
    impl_->Key(code, false);
    XSync(impl_->display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void XDesktop::ControlChord(char letter) {
  const char name[2] = {letter, '\0'};
  const KeyCode control = impl_->Code(XK_Control_L);
  const KeyCode code = impl_->Code(XStringToKeysym(name));
  impl_->Key(control, true);
  impl_->Key(code, true);
  impl_->Key(code, false);
  impl_->Key(control, false);
  XSync(impl_->display, False);
}

void XDesktop::PressKey(const std::string& keysymName) {
  const KeyCode code = impl_->Code(XStringToKeysym(keysymName.c_str()));
  if (code == 0) throw std::runtime_error("no key " + keysymName);
  impl_->Key(code, true);
  impl_->Key(code, false);
  XSync(impl_->display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

unsigned long XDesktop::FocusedWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->display, &focus, &revert);
  return focus;
}

bool XDesktop::WaitForFocus(unsigned long window, std::chrono::milliseconds timeout) {
  return WaitFor(timeout, [&] {
    // The focus may sit on a child of the window (Qt focuses its own frame or a child).
    for (Window w = FocusedWindow(); w != 0 && w != PointerRoot; w = impl_->Parent(w)) {
      if (w == window) return true;
      if (w == impl_->root) break;
    }
    return false;
  });
}

void XDesktop::Focus(unsigned long window) {
  XSetInputFocus(impl_->display, window, RevertToParent, CurrentTime);
  XSync(impl_->display, False);
}

void XDesktop::RequestClose(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(impl_->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(impl_->display, window, False, NoEventMask, &event);
  XSync(impl_->display, False);
}

std::string XDesktop::Tree() {
  std::string text;
  std::function<void(Window, int)> list = [&](Window window, int depth) {
    for (const Window child : impl_->Children(window)) {
      XWindowAttributes attributes{};
      impl_->Attributes(child, attributes);
      char line[512];
      std::snprintf(line, sizeof line, "%*s0x%lx \"%s\" (%s) %dx%d%s%s\n", depth * 2, "", child,
                    impl_->Title(child).c_str(), impl_->ResClass(child).c_str(), attributes.width, attributes.height,
                    attributes.map_state == IsViewable ? " viewable" : "",
                    attributes.override_redirect ? " override-redirect" : "");
      text += line;
      list(child, depth + 1);
    }
  };
  list(impl_->root, 0);
  return text;
}

}  // namespace vemo::test
