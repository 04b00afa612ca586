// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_timing.h"

#include <algorithm>

#include "core/key_chord.h"

namespace vemo {

namespace {

using std::chrono::milliseconds;

// Before anything happened; far enough from the limit that a setting added to it stays valid.
constexpr KeyTime kLongAgo{-(std::int64_t{1} << 60)};

bool IsModifier(VirtualKey key) { return ModifierBitOf(key) != 0; }

}  // namespace

KeyTimingSettings KeyTimingOf(const KeyMapSettings& map) {
  return {.holdMs = map.holdMs.value_or(kDefaultKeyTiming.holdMs),
          .gapMs = map.gapMs.value_or(kDefaultKeyTiming.gapMs),
          .leadMs = map.leadMs.value_or(kDefaultKeyTiming.leadMs),
          .staggerMs = map.staggerMs.value_or(kDefaultKeyTiming.staggerMs),
          .frameMs = map.frameMs.value_or(kDefaultKeyTiming.frameMs)};
}

KeyTiming::KeyTiming(KeyOutput& output, KeyClock& clock) : output_(output), clock_(clock) {
  for (KeyState& state : keys_) {
    state.downAt = kLongAgo;
    state.upAt = kLongAgo;
    state.lastAt = kLongAgo;
  }
  lastModifierAt_ = lastKeyAt_ = lastKeyPressAt_ = lastKeyReleaseAt_ = lastAt_ = kLongAgo;
}

KeyTime KeyTiming::When(VirtualKey key, KeyAction action, KeyTime now) const {
  const KeyState& state = keys_[key & 0xFF];
  KeyTime at = std::max(now, state.lastAt);
  if (settings_.frameMs > 0) at = std::max(at, lastAt_ + milliseconds(settings_.frameMs));
  const std::uint8_t bit = ModifierBitOf(key);
  if (action == KeyAction::Press) {
    if (state.wentUp) at = std::max(at, state.upAt + milliseconds(settings_.gapMs));
    if (bit == 0) {
      // Under exactly the modifiers the translator gave it, each down `lead` before it.
      at = std::max(at, lastModifierAt_);
      for (std::uint8_t m = 1; m <= kWinModifier; m = static_cast<std::uint8_t>(m << 1)) {
        if ((modifiersDown_ & m) == 0) continue;
        const KeyState& modifier = keys_[ModifierKey(m)];
        at = std::max(at, modifier.downAt + modifier.lead);
      }
      if (settings_.staggerMs > 0) at = std::max(at, lastKeyPressAt_ + milliseconds(settings_.staggerMs));
    }
  } else {
    if (state.down) at = std::max(at, state.downAt + state.hold);
    if (bit != 0) {
      // After every key that went down under it, `lead` after the last one's release.
      at = std::max(at, lastKeyAt_);
      at = std::max(at, lastKeyReleaseAt_ + state.lead);
    }
  }
  if (bit != 0) {
    // Not before the keys that went down with it as it was have been seen so: a game that
    // looks at any instant until then sees them under the modifiers they went down under.
    if (action == KeyAction::Press) at = std::max(at, lastKeyPressAt_);
    const std::uint8_t seenWith = action == KeyAction::Press ? 0 : bit;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      const KeyState& other = keys_[k];
      if (IsModifier(static_cast<VirtualKey>(k)) || (other.modifiersAtPress & bit) != seenWith) continue;
      at = std::max(at, other.downAt + other.hold);
    }
  }
  return at;
}

void KeyTiming::Schedule(VirtualKey key, KeyAction action, KeyTime at) {
  KeyState& state = keys_[key & 0xFF];
  const std::uint8_t bit = ModifierBitOf(key);
  state.lastAt = at;
  lastAt_ = std::max(lastAt_, at);
  if (bit != 0) {
    lastModifierAt_ = std::max(lastModifierAt_, at);
  } else {
    lastKeyAt_ = std::max(lastKeyAt_, at);
    if (action == KeyAction::Press) {
      lastKeyPressAt_ = std::max(lastKeyPressAt_, at);
    } else {
      lastKeyReleaseAt_ = std::max(lastKeyReleaseAt_, at);
    }
  }
  if (action == KeyAction::Press) {
    state.down = true;
    state.downAt = at;
    state.hold = milliseconds(settings_.holdMs);
    if (bit != 0) {
      state.lead = milliseconds(settings_.leadMs);
      modifiersDown_ |= bit;
    } else {
      state.modifiersAtPress = modifiersDown_;
    }
  } else {
    state.down = false;
    state.upAt = at;
    state.wentUp = true;
    modifiersDown_ = static_cast<std::uint8_t>(modifiersDown_ & ~bit);
  }
}

bool KeyTiming::Send(VirtualKey key, KeyAction action) {
  const KeyTime now = clock_.Now();
  SendDue(now);
  KeyState& state = keys_[key & 0xFF];
  const bool modifier = IsModifier(key);
  KeyTime at{};
  if (action == KeyAction::Press) {
    // Pressed again while down: a game sees a new press only after the key was up.
    if (state.down && settings_.gapMs > 0) Send(key, KeyAction::Release);
    if (!modifier && missingModifiers_ != 0) {
      ++droppedPresses_;  // without a modifier the translator gave it, it would be another key
      return true;
    }
    at = When(key, action, now);
    if (at - now > kPressWaitBound) {
      ++droppedPresses_;
      missingModifiers_ |= ModifierBitOf(key);
      return true;
    }
    missingModifiers_ = static_cast<std::uint8_t>(missingModifiers_ & ~ModifierBitOf(key));
    Schedule(key, action, at);
    if (at <= now) {
      const bool sent = SendNow(key, action);
      if (!sent) {
        // It never went down: what comes for it next finds it up.
        state.down = false;
        modifiersDown_ = static_cast<std::uint8_t>(modifiersDown_ & ~ModifierBitOf(key));
      }
      return sent;
    }
  } else {
    missingModifiers_ = static_cast<std::uint8_t>(missingModifiers_ & ~ModifierBitOf(key));
    if (!state.down) {
      if (state.waiting > 0) return true;  // its release is kept already
      return SendNow(key, action);         // up already: as it came, harmless
    }
    at = When(key, action, now);
    Schedule(key, action, at);
    if (at <= now) return SendNow(key, action);
  }
  waiting_.push_back({at, nextOrder_++, key, action});
  ++state.waiting;
  Rearm();
  return true;
}

bool KeyTiming::SendNow(VirtualKey key, KeyAction action) {
  const bool sent = output_.Send(key, action);
  if (sent) physicallyDown_[key & 0xFF] = action == KeyAction::Press;
  return sent;
}

void KeyTiming::SendDue(KeyTime now) {
  if (waiting_.empty()) return;
  auto due = std::partition(waiting_.begin(), waiting_.end(), [now](const Waiting& w) { return w.at > now; });
  if (due == waiting_.end()) return;
  std::sort(due, waiting_.end(), [](const Waiting& a, const Waiting& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  });
  output_.BeginBatch();
  for (auto it = due; it != waiting_.end(); ++it) {
    --keys_[it->key & 0xFF].waiting;
    if (!SendNow(it->key, it->action)) timedFailure_ = true;
  }
  output_.EndBatch();
  waiting_.erase(due, waiting_.end());
}

void KeyTiming::Rearm() {
  if (waiting_.empty()) {
    clock_.CancelWake();
    return;
  }
  const auto first = std::min_element(waiting_.begin(), waiting_.end(),
                                      [](const Waiting& a, const Waiting& b) { return a.at < b.at; });
  clock_.WakeAt(first->at);
}

void KeyTiming::Due() {
  SendDue(clock_.Now());
  Rearm();
}

bool KeyTiming::ReleaseWaitingNow() {
  bool allSent = true;
  waiting_.clear();
  output_.BeginBatch();
  // Whatever is down goes up: the keys, then the modifiers, as a chord does.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < physicallyDown_.size(); ++k) {
      const auto key = static_cast<VirtualKey>(k);
      if (physicallyDown_[k] && IsModifier(key) == (pass == 1) && !SendNow(key, KeyAction::Release)) allSent = false;
    }
  }
  output_.EndBatch();
  // Everything is up now; what was kept for later never happens.
  const KeyTime now = clock_.Now();
  modifiersDown_ = 0;
  for (KeyState& state : keys_) {
    state.waiting = 0;
    state.downAt = std::min(state.downAt, now);
    state.lastAt = std::min(state.lastAt, now);
    if (state.down || state.upAt > now) {
      state.down = false;
      state.wentUp = true;
      state.upAt = now;
    }
  }
  for (KeyTime* last : {&lastModifierAt_, &lastKeyAt_, &lastKeyPressAt_, &lastKeyReleaseAt_, &lastAt_}) {
    *last = std::min(*last, now);
  }
  missingModifiers_ = 0;
  clock_.CancelWake();
  return allSent;
}

bool KeyTiming::TakeTimedFailure() {
  const bool failed = timedFailure_;
  timedFailure_ = false;
  return failed;
}

}  // namespace vemo
