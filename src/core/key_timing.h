// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keys that games see. Many games read the keyboard's state once per frame, some take one key
// event per frame: a key that is down for less than a frame, or up again for less than one,
// never reaches them. This stage sits between the translator and the key output and keeps,
// per key:
// - a minimum hold: a key goes up no earlier than `hold` after it went down (the release
//   waits, the press never does);
// - a re-press gap: a key goes down again no earlier than `gap` after it went up (a key
//   pressed again while down is let up first);
// - a modifier lead: a key goes down no earlier than `lead` after the modifiers down with it,
//   which go up no earlier than `lead` after it;
// - a chord stagger: keys go down no closer than `stagger` apart, in the order they came;
// - one event per frame: with `frame` set, every event leaves at least `frame` after the one
//   before, in order.
// And it keeps what the translator promises: a key goes down under exactly the modifiers the
// translator gave it, for as long as a game may take to see it (a modifier waits, not the
// key's neighbour); no release is ever dropped; a press that would wait longer than
// kPressWaitBound is dropped (a flood builds no backlog), and so is a key that would go down
// without a modifier whose press was dropped.
//
// All settings 0: every keystroke goes out at once, exactly as it came.
//
// Threading: one thread (the window's), like the KeyOutput it drives and the clock it asks.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/key_clock.h"
#include "core/key_map_settings.h"
#include "core/key_output.h"

namespace vemo {

// Milliseconds, whole; 0 turns a setting off.
struct KeyTimingSettings {
  int holdMs = 0;
  int gapMs = 0;
  int leadMs = 0;
  int staggerMs = 0;
  int frameMs = 0;
  friend bool operator==(const KeyTimingSettings&, const KeyTimingSettings&) = default;
};

// What a map without settings gets: a game polling 60 times a second, with frames a few ms
// late, sees every short note and every re-strike. See README ("Keys that games see").
inline constexpr KeyTimingSettings kDefaultKeyTiming{.holdMs = 25, .gapMs = 25};

// The timing a map's "@hold=" ... lines ask for; the defaults where it says nothing.
KeyTimingSettings KeyTimingOf(const KeyMapSettings& map);

// A press that would leave later than this after it came is dropped instead.
inline constexpr std::chrono::milliseconds kPressWaitBound{100};

class KeyTiming final : public KeyOutput {
 public:
  // `output` and `clock` must outlive this.
  KeyTiming(KeyOutput& output, KeyClock& clock);

  // From the next keystroke on; keys down now are let up by the rules they went down under.
  void SetSettings(const KeyTimingSettings& settings) { settings_ = settings; }
  const KeyTimingSettings& Settings() const { return settings_; }

  // A keystroke that may leave at once goes out at once, and the answer is the output's; one
  // that must wait is kept (true), and leaves from Due().
  bool Send(VirtualKey key, KeyAction action) override;
  // The clock's wake-up came: sends what is due, in one batch, and asks for the next one.
  void Due();
  // Drops the waiting presses and sends the waiting releases now (port switch, exit, release
  // all); false if the output refused one (it is tried again at the next call).
  bool ReleaseWaitingNow();

  // Keystrokes kept for later, and presses dropped for waiting too long since the start.
  int WaitingCount() const { return static_cast<int>(waiting_.size()); }
  std::uint64_t DroppedPresses() const { return droppedPresses_; }
  // A kept keystroke the output refused since the last call; clears the mark.
  bool TakeTimedFailure();

  bool Working() const override { return output_.Working(); }
  std::string Name() const override { return output_.Name(); }
  std::string LastError() const override { return output_.LastError(); }
  std::string Limitation() const override { return output_.Limitation(); }
  void BeginBatch() override { output_.BeginBatch(); }
  void EndBatch() override { output_.EndBatch(); }

 private:
  struct Waiting {
    KeyTime at;
    std::uint64_t order;
    VirtualKey key;
    KeyAction action;
  };
  // What the keys will be once everything kept has left.
  struct KeyState {
    bool down = false;
    KeyTime downAt{};       // when its last press leaves (left)
    KeyTime upAt{};         // when its last release leaves (left); valid with wentUp
    bool wentUp = false;
    KeyTime lastAt{};       // its last keystroke, kept or sent
    KeyTime hold{};         // the hold it went down under
    KeyTime lead{};         // a modifier: the lead it went down under
    std::uint8_t modifiersAtPress = 0;  // a key: the modifiers down as it went down
    int waiting = 0;        // keystrokes of it kept
  };

  KeyTime When(VirtualKey key, KeyAction action, KeyTime now) const;
  void Schedule(VirtualKey key, KeyAction action, KeyTime at);
  bool SendNow(VirtualKey key, KeyAction action);
  void SendDue(KeyTime now);
  void Rearm();

  KeyOutput& output_;
  KeyClock& clock_;
  KeyTimingSettings settings_;
  std::array<KeyState, 256> keys_{};
  std::uint8_t modifiersDown_ = 0;  // as keys_ says
  KeyTime lastModifierAt_{KeyTime::min()};
  KeyTime lastKeyAt_{KeyTime::min()};  // any keystroke of a key other than a modifier
  KeyTime lastKeyPressAt_{KeyTime::min()};
  KeyTime lastKeyReleaseAt_{KeyTime::min()};
  KeyTime lastAt_{KeyTime::min()};
  std::vector<Waiting> waiting_;
  std::uint64_t nextOrder_ = 0;
  std::uint64_t droppedPresses_ = 0;
  // Modifiers whose press was dropped while the translator takes them for down: a key
  // pressed under them is dropped too.
  std::uint8_t missingModifiers_ = 0;
  bool timedFailure_ = false;
  std::array<bool, 256> physicallyDown_{};  // as the output took it
};

}  // namespace vemo
