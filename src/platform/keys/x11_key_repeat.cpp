// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_repeat.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <string_view>

namespace vemo {

int XTestKeyboardId(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return -1;
  int major = 2, minor = 0;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return -1;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  if (devices == nullptr) return -1;
  int coreKeyboard = -1;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XIMasterKeyboard &&
        std::string_view(devices[i].name) == "Virtual core keyboard") {
      coreKeyboard = devices[i].deviceid;
    }
  }
  constexpr std::string_view kSuffix = " XTEST keyboard";
  int id = -1;
  for (int i = 0; i < count && id < 0; ++i) {
    const std::string_view name(devices[i].name);
    if (devices[i].use == XISlaveKeyboard && devices[i].attachment == coreKeyboard &&
        name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
      id = devices[i].deviceid;
    }
  }
  XIFreeDeviceInfo(devices);
  return id;
}

namespace {

// Writes whose notifications may still come; far more than a burst makes.
constexpr std::size_t kOwnWritesKept = 256;

// Xwayland's keyboard: what the compositor types (uinput's keys among them) arrives there.
std::vector<int> XwaylandKeyboardIds(Display* display) {
  std::vector<int> ids;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return ids;
  int major = 2, minor = 0;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  if (devices == nullptr) return ids;
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && std::string_view(devices[i].name).starts_with("xwayland-keyboard")) {
      ids.push_back(devices[i].deviceid);
    }
  }
  XIFreeDeviceInfo(devices);
  return ids;
}

}  // namespace

X11KeyRepeat::X11KeyRepeat(Display* display) : display_(display) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return;
  eventType_ = event;
  std::vector<int> specs{static_cast<int>(XkbUseCoreKbd), XTestKeyboardId(display)};
  for (const int id : XwaylandKeyboardIds(display)) specs.push_back(id);
  for (const int spec : specs) {
    if (spec < 0) continue;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) continue;
    keyboard->device_spec = static_cast<unsigned short>(spec);
    // Selected before the bits are read: no change after the read goes unheard.
    XkbSelectEventDetails(display, static_cast<unsigned>(spec), XkbControlsNotify, XkbPerKeyRepeatMask,
                          XkbPerKeyRepeatMask);
    if (XkbGetControls(display, XkbPerKeyRepeatMask, keyboard) != Success) {
      XkbFreeKeyboard(keyboard, 0, True);
      continue;
    }
    keyboard->device_spec = static_cast<unsigned short>(spec);
    keyboards_.push_back({keyboard, false});
  }
}

X11KeyRepeat::~X11KeyRepeat() {
  for (Keyboard& keyboard : keyboards_) XkbFreeKeyboard(keyboard.desc, 0, True);
}

void X11KeyRepeat::ReadIfStale(Keyboard& keyboard) {
  if (!keyboard.stale) return;
  keyboard.stale = false;
  XkbGetControls(display_, XkbPerKeyRepeatMask, keyboard.desc);
}

void X11KeyRepeat::Handle(const XkbEvent& event) {
  if (event.type != eventType_ || event.any.xkb_type != XkbControlsNotify || (event.ctrls.changed_ctrls & XkbPerKeyRepeatMask) == 0) return;
  if (std::find(ownWrites_.begin(), ownWrites_.end(), event.any.serial) != ownWrites_.end()) return;
  // The core keyboard is selected as such; its events name its device id.
  Keyboard* changed = keyboards_.empty() ? nullptr : &keyboards_.front();
  for (Keyboard& keyboard : keyboards_) {
    if (keyboard.desc->device_spec == static_cast<unsigned>(event.ctrls.device)) changed = &keyboard;
  }
  if (changed != nullptr) changed->stale = true;
}

void X11KeyRepeat::TakeEvents() {
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XkbEvent event;
    XNextEvent(display_, &event.core);
    Handle(event);
  }
  EventsHandled();
}

void X11KeyRepeat::EventsHandled() {
  // Every event of a request comes before anything of a later one: a write older than the
  // last request the server is known to have handled has no notification still to come.
  const unsigned long handled = LastKnownRequestProcessed(display_);
  std::erase_if(ownWrites_, [handled](unsigned long request) { return request < handled; });
}

bool X11KeyRepeat::Repeats(unsigned code) {
  if (keyboards_.empty() || code > 255) return false;
  ReadIfStale(keyboards_.front());
  const unsigned byte = keyboards_.front().desc->ctrls->per_key_repeat[code / 8];
  return ((byte >> (code % 8)) & 1u) != 0;
}

void X11KeyRepeat::Set(unsigned code, bool on) {
  if (code > 255) return;
  const auto bit = static_cast<unsigned char>(1u << (code % 8));
  for (Keyboard& keyboard : keyboards_) {
    ReadIfStale(keyboard);
    unsigned char& bits = keyboard.desc->ctrls->per_key_repeat[code / 8];
    bits = on ? static_cast<unsigned char>(bits | bit) : static_cast<unsigned char>(bits & ~bit);
    if (ownWrites_.size() >= kOwnWritesKept) ownWrites_.erase(ownWrites_.begin());
    ownWrites_.push_back(NextRequest(display_));
    XkbSetControls(display_, XkbPerKeyRepeatMask, keyboard.desc);
  }
}

}  // namespace vemo
