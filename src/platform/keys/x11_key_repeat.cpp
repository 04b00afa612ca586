// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_repeat.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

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
  std::vector<int> specs{static_cast<int>(XkbUseCoreKbd), XTestKeyboardId(display)};
  for (const int id : XwaylandKeyboardIds(display)) specs.push_back(id);
  for (const int spec : specs) {
    if (spec < 0) continue;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) continue;
    keyboard->device_spec = static_cast<unsigned short>(spec);
    if (XkbGetControls(display, XkbPerKeyRepeatMask, keyboard) != Success) {
      XkbFreeKeyboard(keyboard, 0, True);
      continue;
    }
    keyboards_.push_back(keyboard);
  }
}

X11KeyRepeat::~X11KeyRepeat() {
  for (XkbDescPtr keyboard : keyboards_) XkbFreeKeyboard(keyboard, 0, True);
}

void X11KeyRepeat::ReadIfStale() {
  if (fresh_) return;
  fresh_ = true;
  for (XkbDescPtr keyboard : keyboards_) XkbGetControls(display_, XkbPerKeyRepeatMask, keyboard);
}

bool X11KeyRepeat::Repeats(unsigned code) {
  if (keyboards_.empty() || code > 255) return false;
  ReadIfStale();
  const unsigned byte = keyboards_.front()->ctrls->per_key_repeat[code / 8];
  return ((byte >> (code % 8)) & 1u) != 0;
}

void X11KeyRepeat::Set(unsigned code, bool on) {
  if (code > 255) return;
  ReadIfStale();
  const auto bit = static_cast<unsigned char>(1u << (code % 8));
  for (XkbDescPtr keyboard : keyboards_) {
    unsigned char& bits = keyboard->ctrls->per_key_repeat[code / 8];
    bits = on ? static_cast<unsigned char>(bits | bit) : static_cast<unsigned char>(bits & ~bit);
    XkbSetControls(display_, XkbPerKeyRepeatMask, keyboard);
  }
}

}  // namespace vemo
