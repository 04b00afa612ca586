// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The way from a delivered MIDI event to a key, in one place the window owns: the translator
// (which holds the key map), the key timing stage in front of the output with its precise
// clock, the monitor's line (MidiToKeys), and the output's batch around each burst. No
// widgets: the window hands events and the map's text over, and shows what comes back.
//
// The map's "@hold=" ... lines set the timing each time the map is applied; keys down then
// are let up by the timing they went down under.
//
// Threading: the window's thread only, like the output, the translator and the clock.

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/midi_to_keys.h"
#include "core/key_clock.h"
#include "core/key_output.h"
#include "core/key_timing.h"
#include "core/key_translator.h"
#include "platform/midi/midi_event.h"

namespace vemo {

class PreciseTimer;

class KeyPipeline {
 public:
  // `output` must outlive this.
  KeyPipeline(KeyOutput& output, MidiToKeys::Hooks hooks);
  ~KeyPipeline();
  KeyPipeline(const KeyPipeline&) = delete;
  KeyPipeline& operator=(const KeyPipeline&) = delete;

  // Around each burst of delivered events: its keys leave together, in one flush; then the
  // monitor hears of it.
  void DeliveryStarts() {
    timing_.BeginBatch();
    midiKeys_.DeliveryStarts();
  }
  void DeliveryEnds() {
    try {
      timing_.EndBatch();
    } catch (...) {
      midiKeys_.DeliveryEnds();  // the next burst asks for the focus again all the same
      throw;
    }
    midiKeys_.DeliveryEnds();
  }
  void Deliver(const TMyMidiEvent& event) { midiKeys_.Deliver(event); }
  // A message of the file player: the same way as live input, but a map action it meets is
  // not taken (a file's notes do not drive the player).
  void DeliverFromFile(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    midiKeys_.Deliver(TMyMidiEvent{status, data1, data2, 0, {}}, false);
  }

  // The editor's text (lines joined by CR LF): the map and its timing.
  void ApplyKeyMap(std::u16string_view text);
  // The same with the map and settings read already (KeyTranslator::ApplyKeyMap takes the map).
  void ApplyKeyMap(TKeyMap& map, const KeyMapSettings& settings);
  void FreeKeyMap() { translator_.FreeKeyMap(); }
  // Every key up at once, those whose release waits too (port switch, exit); false if the
  // output refused one.
  bool ReleaseAll();

  // While paused no key goes down; the keys held, those whose release waits too, go up at once.
  void SetPaused(bool paused) {
    if (midiKeys_.Paused() != paused) midiKeys_.SetPaused(paused);
    if (paused) timing_.ReleaseWaitingNow();
  }
  bool Paused() const { return midiKeys_.Paused(); }
  const MonitorHistory& Messages() const { return midiKeys_.Messages(); }

  QString OutputError() const { return midiKeys_.OutputError(); }
  const KeyTranslator& Translator() const { return translator_; }
  const KeyTiming& Timing() const { return timing_; }

 private:
  std::unique_ptr<PreciseTimer> timer_;
  KeyTiming timing_;
  KeyTranslator translator_;
  MidiToKeys midiKeys_;
};

}  // namespace vemo
