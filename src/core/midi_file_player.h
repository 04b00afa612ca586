// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays a read MIDI file as a source of MIDI messages beside the open port: at each event's
// time (scaled by the speed) its note-on, note-off or controller goes to the sink, which hands
// it to the same translator, map and key timing as live input.
//
// - Only the chosen tracks and channels play; notes move by the player's own transpose (a
//   note moved out of 0-127 is not played, nor its release).
// - The player knows every note it sounds and every controller it holds at 64 or above:
//   Pause (position kept), Stop (back to the start), the end of the file, a seek, and a change
//   of transpose, tracks or channels while playing let all of them go at once (a note-off, a
//   controller at 0), so no key stays down; a later release of a note let go is not sent.
// - Events that are due at one wake-up go to the sink in one burst.
//
// Threading: the thread the clock wakes (the window's), like the sink.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/key_clock.h"
#include "core/midi_file.h"

namespace vemo {

class MidiMessageSink {
 public:
  virtual ~MidiMessageSink() = default;
  virtual void BurstStarts() = 0;
  virtual void Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
  virtual void BurstEnds() = 0;
};

class MidiFilePlayer {
 public:
  enum class State : std::uint8_t { Stopped, Playing, Paused };
  static constexpr int kMinSpeed = 25;   // percent
  static constexpr int kMaxSpeed = 200;
  static constexpr int kMaxTranspose = 48;

  // `clock` and `sink` must outlive this. The clock's owner calls Due() when it wakes.
  MidiFilePlayer(KeyClock& clock, MidiMessageSink& sink);

  // A new file, stopped at its start; every track and channel chosen. Null: none.
  void Load(std::shared_ptr<const MidiFile> file);
  const MidiFile* File() const { return file_.get(); }

  void Play();   // from the position; nothing without a file or with no event left
  void Pause();  // keeps the position
  void Stop();   // back to the start
  void Seek(KeyTime position);
  void Due();

  void SetSpeed(int percent);  // clamped to kMinSpeed..kMaxSpeed
  int Speed() const { return speed_; }
  void SetTranspose(int semitones);  // clamped to +-kMaxTranspose
  int Transpose() const { return transpose_; }
  void SetTrackChosen(std::size_t track, bool chosen);
  bool TrackChosen(std::size_t track) const { return track < tracks_.size() && tracks_[track]; }
  void SetChannelChosen(unsigned channel, bool chosen);
  bool ChannelChosen(unsigned channel) const { return channel < 16 && channels_[channel]; }

  State GetState() const { return state_; }
  // The song's time reached (at 100 % speed), 0..Length().
  KeyTime Position() const;
  KeyTime Length() const { return file_ ? file_->length : KeyTime{}; }

  // Called after the state changed on its own: the end of the file came.
  void OnFinished(std::function<void()> finished) { finished_ = std::move(finished); }

 private:
  KeyTime WallTimeOf(KeyTime songTime) const;
  void ScheduleNext();
  // Lets every sounding note and held controller go, in a burst of its own.
  void LetGo();
  void SendEvent(const MidiFileEvent& event);
  void Reanchor(KeyTime songTime);
  std::size_t IndexAt(KeyTime songTime) const;

  KeyClock& clock_;
  MidiMessageSink& sink_;
  std::shared_ptr<const MidiFile> file_;
  State state_ = State::Stopped;
  std::size_t next_ = 0;       // the next event to send
  KeyTime position_{};         // the song's time while not playing
  KeyTime anchorWall_{};       // while playing: the clock's time at song time anchorSong_
  KeyTime anchorSong_{};
  int speed_ = 100;
  int transpose_ = 0;
  std::vector<bool> tracks_;
  std::bitset<16> channels_;
  // Per channel and outgoing note: how many of its note-ons sound; per channel and
  // controller: held at 64 or above.
  std::vector<std::uint8_t> sounding_ = std::vector<std::uint8_t>(16 * 128);
  std::bitset<16 * 128> held_;
  std::function<void()> finished_;
};

}  // namespace vemo
