// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_keyboard_layout.h"

#include <xcb/xcb.h>
// xcb/xkb.h names a field "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <optional>

namespace vemo {

struct X11KeyboardLayout::Impl {
  xcb_connection_t* connection = nullptr;
  xkb_context* context = nullptr;
  std::int32_t device = -1;
  std::uint8_t xkbEventBase = 0;
  xkb_keymap* keymap = nullptr;
  xkb_layout_index_t group = 0;
  std::optional<KeyPositions> positions;

  ~Impl() {
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (context != nullptr) xkb_context_unref(context);
    if (connection != nullptr) xcb_disconnect(connection);
  }

  // The keymap and group the server has now; false when it cannot give them.
  bool Load() {
    xkb_keymap* loaded = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (loaded == nullptr) return false;
    xkb_state* state = xkb_x11_state_new_from_device(loaded, connection, device);
    if (state == nullptr) {
      xkb_keymap_unref(loaded);
      return false;
    }
    group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    keymap = loaded;
    Compute();
    return true;
  }

  void Compute() {
    const char* name = xkb_keymap_layout_get_name(keymap, group);
    positions.emplace(keymap, group, name != nullptr ? name : "");
  }

  // Asks for what changes the layout: a new keyboard or keymap, another group.
  bool SelectEvents() {
    constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_xkb_select_events_aux_checked(connection, static_cast<xcb_xkb_device_spec_t>(device),
                                                      kEvents, 0, 0, kMapParts, kMapParts, &details));
    std::free(error);
    return error == nullptr;
  }

  void ReadEvents() {
    if (xcb_connection_has_error(connection) != 0) return;  // the last layout stays
    bool reload = false;
    std::optional<xkb_layout_index_t> newGroup;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if ((event->response_type & 0x7f) == xkbEventBase) {
        // Every XKB event carries its kind in the second byte.
        const std::uint8_t kind = event->pad0;
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
          reload = true;
        } else if (kind == XCB_XKB_STATE_NOTIFY) {
          newGroup = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->group;
        }
      }
      std::free(event);
    }
    if (reload) {
      Load();  // also reads the group; a failure keeps the last keymap
    } else if (newGroup && *newGroup != group) {
      group = *newGroup;
      Compute();
    }
  }
};

X11KeyboardLayout::X11KeyboardLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11KeyboardLayout::~X11KeyboardLayout() = default;

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::Open(const std::string& displayName) {
  auto impl = std::make_unique<Impl>();
  impl->connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
  if (xcb_connection_has_error(impl->connection) != 0) return nullptr;
  std::uint8_t eventBase = 0;
  if (xkb_x11_setup_xkb_extension(impl->connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase,
                                  nullptr) == 0) {
    return nullptr;
  }
  impl->xkbEventBase = eventBase;
  impl->device = xkb_x11_get_core_keyboard_device_id(impl->connection);
  if (impl->device < 0) return nullptr;
  impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (impl->context == nullptr) return nullptr;
  xkb_context_set_log_level(impl->context, XKB_LOG_LEVEL_CRITICAL);
  // Events first, so that no change between the keymap's reading and the selection is missed.
  if (!impl->SelectEvents() || !impl->Load()) return nullptr;
  return std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(std::move(impl)));
}

const KeyPositions* X11KeyboardLayout::Current() {
  impl_->ReadEvents();
  return impl_->positions ? &*impl_->positions : nullptr;
}

}  // namespace vemo
