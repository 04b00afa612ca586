// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/wayland_keyboard_layout.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace vemo {
namespace {

constexpr std::uint32_t kSeatVersion = 5;  // wl_keyboard.release; keymap and modifiers since 1
constexpr std::uint32_t kMaxKeymapSize = 16 * 1024 * 1024;  // a real keymap is about 60 KB
// How long the first key after a keyboard appears may wait for that keyboard's keymap.
constexpr auto kNewKeyboardWait = std::chrono::milliseconds(200);

}  // namespace

struct WaylandKeyboardLayout::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  std::uint32_t seatVersion = 0;
  wl_keyboard* keyboard = nullptr;
  bool awaitingKeymap = false;  // a keyboard was just asked for: its keymap is on its way
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_layout_index_t group = 0;
  std::optional<KeyPositions> positions;

  ~Impl() {
    if (keyboard != nullptr) ReleaseKeyboard();
    if (seat != nullptr) seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION ? wl_seat_release(seat) : wl_seat_destroy(seat);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (context != nullptr) xkb_context_unref(context);
  }

  void ReleaseKeyboard() {
    if (seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
      wl_keyboard_release(keyboard);
    } else {
      wl_keyboard_destroy(keyboard);
    }
    keyboard = nullptr;
  }

  void Compute() {
    const char* name = xkb_keymap_layout_get_name(keymap, group);
    positions.emplace(keymap, group, name != nullptr ? name : "");
  }

  // --- events -------------------------------------------------------------------------------

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Impl*>(data);
    if (self->seat != nullptr || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    self->seatVersion = std::min(version, kSeatVersion);
    self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, self->seatVersion));
    wl_seat_add_listener(self->seat, &kSeatListener, self);
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* self = static_cast<Impl*>(data);
    const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasKeyboard && self->keyboard == nullptr) {
      self->keyboard = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(self->keyboard, &kKeyboardListener, self);
      self->awaitingKeymap = true;
    } else if (!hasKeyboard && self->keyboard != nullptr) {
      self->ReleaseKeyboard();  // the last keymap stays: the next keyboard most likely has it too
    }
  }
  static void SeatName(void*, wl_seat*, const char*) {}

  static void Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* self = static_cast<Impl*>(data);
    self->awaitingKeymap = false;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMaxKeymapSize) {
      void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        const char* text = static_cast<const char*>(mapped);
        xkb_keymap* loaded = xkb_keymap_new_from_buffer(self->context, text, strnlen(text, size),
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(mapped, size);
        if (loaded != nullptr) {  // a keymap that does not compile leaves the last one in use
          if (self->keymap != nullptr) xkb_keymap_unref(self->keymap);
          self->keymap = loaded;
          self->group = 0;  // until the compositor says otherwise
          self->Compute();
        }
      }
    }
    close(fd);
  }
  static void Enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void Leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void Key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t group) {
    auto* self = static_cast<Impl*>(data);
    if (self->keymap == nullptr || group == self->group) return;
    self->group = group;
    self->Compute();
  }
  static void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

  static void SyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

  static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
  static constexpr wl_seat_listener kSeatListener{Capabilities, SeatName};
  static constexpr wl_keyboard_listener kKeyboardListener{Keymap, Enter, Leave, Key, Modifiers, RepeatInfo};
  static constexpr wl_callback_listener kSyncListener{SyncDone};

  // --- reading ------------------------------------------------------------------------------

  bool Broken() const { return wl_display_get_error(display) != 0; }

  // Reads and handles what the compositor has sent, waiting at most `timeoutMs` for more to
  // arrive (0: not at all). False once the connection is broken.
  bool Dispatch(int timeoutMs) {
    if (Broken()) return false;
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
    }
    wl_display_flush(display);  // a full socket (EAGAIN) sends the rest next time
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
  }

  // Waits until the compositor has answered everything asked so far, or `deadline` passes.
  bool Roundtrip(std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    bool alive = true;
    while (!done && alive) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      alive = Dispatch(static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    wl_callback_destroy(callback);
    return done;
  }
};

WaylandKeyboardLayout::WaylandKeyboardLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WaylandKeyboardLayout::~WaylandKeyboardLayout() = default;

std::unique_ptr<WaylandKeyboardLayout> WaylandKeyboardLayout::Open(const std::string& displayName,
                                                                   std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto impl = std::make_unique<Impl>();
  impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (impl->context == nullptr) return nullptr;
  xkb_context_set_log_level(impl->context, XKB_LOG_LEVEL_CRITICAL);
  impl->display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
  if (impl->display == nullptr) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &Impl::kRegistryListener, impl.get());
  // The globals, then the seat's capabilities, then the keyboard's keymap: one answer each.
  if (!impl->Roundtrip(deadline) || impl->seat == nullptr) return nullptr;
  if (impl->Roundtrip(deadline) && impl->keyboard != nullptr) impl->Roundtrip(deadline);
  return std::unique_ptr<WaylandKeyboardLayout>(new WaylandKeyboardLayout(std::move(impl)));
}

const KeyPositions* WaylandKeyboardLayout::Current() {
  impl_->Dispatch(0);
  if (impl_->awaitingKeymap) {
    // The seat has just gained a keyboard (vemo's own, when it is the first): the key about to
    // be sent should already go by its keymap. Once per keyboard, and briefly.
    impl_->awaitingKeymap = false;
    impl_->Roundtrip(std::chrono::steady_clock::now() + kNewKeyboardWait);
  }
  return impl_->positions ? &*impl_->positions : nullptr;
}

}  // namespace vemo
