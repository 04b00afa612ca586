// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the MIDI events the input component delivers into keys and into the live monitor's
// line. No widgets: the window hands each event over and shows what comes back.
//
// - While one of vemo's own windows has the focus, presses and taps are withheld (they would
//   type into the key map itself); releases still go out, so no key stays down.
// - A keystroke the output refuses is reported until a key goes out again.
// - A line's {Pause} switches the pause, also while paused (actions are taken before presses
//   are withheld).
// - The monitor shows a burst once: each event only joins the messages kept, and the window
//   hears of them at the delivery's end (after its keys have left), or, for an event handed over
//   outside a delivery, when the event loop next gets round to it. The focus is asked once per
//   burst too (the window system's answer may cost a round trip to the X server; a burst takes
//   no time).
//
// Threading: the window's thread only, like the KeyOutput and the translator it drives.

#include <QString>

#include <functional>

#include "app/learned_key.h"
#include "app/midi_monitor.h"
#include "core/key_output.h"
#include "core/key_translator.h"
#include "platform/midi/midi_event.h"

namespace vemo {

class MidiToKeys {
 public:
  struct Hooks {
    // Whether keys typed now would go into one of vemo's own windows.
    std::function<bool()> ownWindowFocused;
    // Runs `pass` once, when the event loop next gets round to it (the window queues it).
    std::function<void(std::function<void()> pass)> nextPass;
    // OutputError() changed: a keystroke was refused, or keys go out again after that.
    std::function<void()> outputErrorChanged;
    // A burst came: the monitor's messages, and the key text the last one teaches (empty
    // while no message a key can be learned from came). Once per burst, at its end.
    std::function<void(const MonitorHistory& messages, const QString& learnedKey)> showMessage;
    // A map line's {Pause} switched the pause (Paused() says which way).
    std::function<void()> pausedChanged;
    // A live message's line named {Play}, {Pause} or {Stop}: whether the file player takes it
    // ({Pause} only while a file plays or waits mid-file; else it is typing's pause).
    std::function<bool(MapAction action)> playerAction{};
  };

  // `output` and `translator` (which drives `output`) must outlive this.
  MidiToKeys(KeyOutput& output, KeyTranslator& translator, Hooks hooks);

  // One delivered event, translated into keys at once. `live`: from the port, whose notes
  // may take the player's actions; a file's do not.
  void Deliver(const TMyMidiEvent& event, bool live = true);
  // Around the input component's deliveries: the burst's end shows it, with no pass queued
  // (a queued pass costs the event loop a wake-up of its own on every message).
  void DeliveryStarts() { delivering_ = true; }
  void DeliveryEnds();

  // A keystroke that waited for its time (the key timing) was refused: reported as one a
  // message sent.
  void KeyRefused();

  // While paused no key goes down (the keys held are released at once); releases still go
  // out, and the monitor goes on.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // The monitor's messages, for the view that draws them.
  const MonitorHistory& Messages() const { return messages_; }

  // Why keystrokes cannot be sent, for the status line: the output's own words, or
  // SendFailedText() when it gave none; empty while they can be sent.
  QString OutputError() const;

 private:
  void ShowMessage();

  KeyOutput& output_;
  KeyTranslator& translator_;
  Hooks hooks_;
  bool sendFailed_ = false;
  MonitorHistory messages_;      // what the monitor shows, formatted when it is drawn
  bool passQueued_ = false;       // a burst is under way: its messages are shown at its end
  bool delivering_ = false;       // between DeliveryStarts and DeliveryEnds
  bool ownWindowFocused_ = false;  // asked at the burst's start
  bool paused_ = false;
  KeyLearner learner_;            // the key text the editor's menu inserts
};

}  // namespace vemo
