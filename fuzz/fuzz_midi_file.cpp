// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes read as a MIDI file without crashing; a file read has its events in time order
// within its length, on tracks it lists, of the three kinds the player sends; and playing it
// through at any speed and transpose leaves no note or controller held.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <variant>

#include "core/midi_file.h"
#include "core/midi_file_player.h"

namespace {

class Clock final : public vemo::KeyClock {
 public:
  vemo::KeyTime Now() const override { return now; }
  void WakeAt(vemo::KeyTime when) override { wake = when; }
  void CancelWake() override { wake = vemo::KeyTime::max(); }
  vemo::KeyTime now{};
  vemo::KeyTime wake = vemo::KeyTime::max();
};

class Sink final : public vemo::MidiMessageSink {
 public:
  void BurstStarts() override {}
  void BurstEnds() override {}
  void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
    const unsigned key = (status & 0x0Fu) * 128u + data1;
    if ((status & 0xF0) == 0xB0) {
      if (data2 >= 64) controllers.insert(key); else controllers.erase(key);
    } else if ((status & 0xF0) == 0x80 || data2 == 0) {
      notes.erase(key);
    } else {
      notes.insert(key);
    }
  }
  std::set<unsigned> notes, controllers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = vemo::ReadMidiFile(std::span(data, size));
  auto* file = std::get_if<vemo::MidiFile>(&read);
  if (!file) return 0;
  if (file->format > 1 || file->tracks.empty()) std::abort();
  vemo::KeyTime last{};
  for (const vemo::MidiFileEvent& event : file->events) {
    if (event.time < last || event.time > file->length || event.track >= file->tracks.size()) std::abort();
    const unsigned kind = event.status & 0xF0u;
    if ((kind != 0x80 && kind != 0x90 && kind != 0xB0) || event.data1 > 0x7F || event.data2 > 0x7F) std::abort();
    last = event.time;
  }

  Clock clock;
  Sink sink;
  vemo::MidiFilePlayer player(clock, sink);
  player.Load(std::make_shared<const vemo::MidiFile>(std::move(*file)));
  player.SetSpeed(size > 0 ? 25 + data[0] % 176 : 100);
  player.SetTranspose(size > 1 ? static_cast<int>(data[1] % 25) - 12 : 0);
  player.Play();
  for (int wakes = 0; player.GetState() == vemo::MidiFilePlayer::State::Playing && wakes < 100'000; ++wakes) {
    clock.now = clock.wake;
    player.Due();
    if (wakes == 50) player.Pause(), player.Play();
  }
  player.Stop();
  if (!sink.notes.empty() || !sink.controllers.empty()) std::abort();
  return 0;
}
