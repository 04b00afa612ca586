// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/xkb_key_positions.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <utility>

#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/x11_key_syms.h"

namespace vemo {
namespace {

constexpr xkb_keycode_t kEvdevOffset = kEvdevToXKeycodeOffset;  // XKB keycode = evdev code + 8

struct ContextFree {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The first item of a comma-separated list ("us,ru" -> "us").
std::string FirstOf(const std::string& list) { return list.substr(0, list.find(',')); }

}  // namespace

KeyPositions::KeyPositions() {
  for (const EvdevKey& row : kEvdevKeys) codes_[row.key] = static_cast<std::uint16_t>(row.code);
}

KeyPositions::KeyPositions(xkb_keymap* keymap, std::uint32_t layout, std::string name)
    : KeyPositions() {
  name_ = std::move(name);
  std::array<bool, 256> found{};
  const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  // Level by level, and within a level the lowest keycode first: the order of Xlib's
  // XKeysymToKeycode, so that both Linux outputs press the same key.
  for (xkb_level_index_t level = 0;; ++level) {
    bool anyKeyHasLevel = false;
    for (xkb_keycode_t keycode = first; keycode <= last && keycode >= first; ++keycode) {
      // xkbcommon brings a layout beyond a key's own back into range, as it does when typing.
      if (level >= xkb_keymap_num_levels_for_key(keymap, keycode, layout)) continue;
      anyKeyHasLevel = true;
      if (keycode < kEvdevOffset || !IsTypingKeyCode(static_cast<int>(keycode - kEvdevOffset))) continue;
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms);
      for (int i = 0; i < count; ++i) {
        for (const X11Key& row : kX11Keys) {
          if (row.keysym != syms[i] || !IsLayoutKey(row.key) || found[row.key]) continue;
          found[row.key] = true;
          codes_[row.key] = static_cast<std::uint16_t>(keycode - kEvdevOffset);
        }
      }
    }
    if (!anyKeyHasLevel) break;
  }
}

std::optional<KeyPositions> KeyPositionsFromNames(const KeyboardNames& names) {
  // The names given are all that counts: not the XKB_DEFAULT_* of vemo's environment.
  std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context) return std::nullopt;
  xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);  // a failure is our answer
  const std::string layout = FirstOf(names.layout);
  const std::string variant = FirstOf(names.variant);
  const xkb_rule_names rules{nullptr, names.model.empty() ? nullptr : names.model.c_str(),
                             layout.empty() ? nullptr : layout.c_str(),
                             variant.empty() ? nullptr : variant.c_str(),
                             names.options.empty() ? nullptr : names.options.c_str()};
  std::unique_ptr<xkb_keymap, KeymapFree> keymap(
      xkb_keymap_new_from_names(context.get(), &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return std::nullopt;
  return KeyPositions(keymap.get(), 0, layout.empty() ? "us" : layout);
}

}  // namespace vemo
