// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/midi_file_player.h"

#include <algorithm>

#include "core/midi_message.h"

namespace vemo {

// Plays a loaded song by sending its due events to the sink and asking the clock for a wake at the
// next one. Song time and wall time are tied together by an anchor, a pair of moments that is set
// anew whenever playing starts, jumps or changes speed. next_ is the first event not yet sent.
// Sounding notes and held controllers are recorded as they are sent, so that LetGo can release
// them before a pause, stop, jump or change of transposition or choice would cut them off from
// their own releases.
MidiFilePlayer::MidiFilePlayer(KeyClock& clock, MidiMessageSink& sink) : clock_(clock), sink_(sink) { channels_.set(); }

// Stops first, so that what the old song holds is released. All tracks and channels are chosen
// again, while speed and transposition stay. A null file unloads.
void MidiFilePlayer::Load(std::shared_ptr<const MidiFile> file) {
  Stop();
  file_ = std::move(file);
  tracks_.assign(file_ ? file_->tracks.size() : 0, true);
  channels_.set();
}

void MidiFilePlayer::Play() {
  if (!file_ || state_ == State::Playing) return;
  // After a seek to the very end, playing starts over from the beginning.
  if (position_ >= file_->length) {
    position_ = KeyTime{};
    next_ = 0;
  }
  state_ = State::Playing;
  // The state and the anchor must both be set before Due, which returns at once unless playing and
  // reckons from the anchor.
  Reanchor(position_);
  Due();
}

void MidiFilePlayer::Pause() {
  if (state_ != State::Playing) return;
  // Read while the state is still Playing; afterwards Position() would only return the stored
  // value.
  position_ = Position();
  state_ = State::Paused;
  clock_.CancelWake();
  LetGo();
}

void MidiFilePlayer::Stop() {
  const bool playing = state_ == State::Playing;
  state_ = State::Stopped;
  position_ = KeyTime{};
  next_ = 0;
  if (playing) clock_.CancelWake();
  LetGo();
}

void MidiFilePlayer::Seek(KeyTime position) {
  if (!file_) return;
  position = std::clamp(position, KeyTime{}, file_->length);
  // Events exactly at the new position are still to be sent; earlier ones are skipped.
  next_ = IndexAt(position);
  position_ = position;
  if (state_ == State::Playing) {
    LetGo();
    Reanchor(position);
    Due();
  } else if (state_ == State::Stopped && position > KeyTime{}) {
    state_ = State::Paused;  // a position of its own: Stop goes back to the start again
  }
}

void MidiFilePlayer::Due() {
  if (state_ != State::Playing) return;
  // Read once, so one instant decides for the whole loop. After a late wake, everything overdue
  // goes out in one burst.
  const KeyTime now = clock_.Now();
  const auto& events = file_->events;
  bool burst = false;
  while (next_ < events.size() && WallTimeOf(events[next_].time) <= now) {
    if (!burst) {
      sink_.BurstStarts();
      burst = true;
    }
    SendEvent(events[next_++]);
  }
  if (burst) sink_.BurstEnds();
  if (next_ < events.size()) {
    clock_.WakeAt(WallTimeOf(events[next_].time));
    return;
  }
  // The length counts meta events too, so the song can go on after its last message; the end waits
  // for it.
  if (WallTimeOf(file_->length) > now) {
    clock_.WakeAt(WallTimeOf(file_->length));
    return;
  }
  // All is reset and released before finished_ is called, so the callback finds a stopped player
  // at the start.
  state_ = State::Stopped;
  position_ = KeyTime{};
  next_ = 0;
  LetGo();
  if (finished_) finished_();
}

void MidiFilePlayer::SetSpeed(int percent) {
  percent = std::clamp(percent, kMinSpeed, kMaxSpeed);
  if (percent == speed_) return;
  if (state_ == State::Playing) {
    // Taken at the old speed. After 10 s at 100 %, a change to 50 % without a new anchor would put
    // the song back at 5 s.
    const KeyTime position = Position();
    speed_ = percent;
    Reanchor(position);
    Due();
  } else {
    speed_ = percent;
  }
}

void MidiFilePlayer::SetTranspose(int semitones) {
  semitones = std::clamp(semitones, -kMaxTranspose, kMaxTranspose);
  if (semitones == transpose_) return;
  LetGo();  // a sounding note would otherwise be released under another number
  transpose_ = semitones;
}

void MidiFilePlayer::SetTrackChosen(std::size_t track, bool chosen) {
  if (track >= tracks_.size() || tracks_[track] == chosen) return;
  // Comes before the change, since SendEvent drops the releases of a track that is not chosen. It
  // lets go of the other tracks' notes too.
  LetGo();
  tracks_[track] = chosen;
}

void MidiFilePlayer::SetChannelChosen(unsigned channel, bool chosen) {
  if (channel >= 16 || channels_[channel] == chosen) return;
  LetGo();
  channels_[channel] = chosen;
}

KeyTime MidiFilePlayer::Position() const {
  if (state_ != State::Playing) return position_;
  const KeyTime played = (clock_.Now() - anchorWall_) * speed_ / 100;
  return std::clamp(anchorSong_ + played, KeyTime{}, Length());
}

// The inverse of Position(): at 200 %, with the anchor at 10 s of the song, an event at 14 s is
// due 2 s after anchorWall_.
KeyTime MidiFilePlayer::WallTimeOf(KeyTime songTime) const { return anchorWall_ + (songTime - anchorSong_) * 100 / speed_; }

void MidiFilePlayer::Reanchor(KeyTime songTime) {
  anchorWall_ = clock_.Now();
  anchorSong_ = songTime;
}

// Finds the first event at or after songTime; the binary search relies on the events being in time
// order.
std::size_t MidiFilePlayer::IndexAt(KeyTime songTime) const {
  const auto& events = file_->events;
  const auto it = std::lower_bound(events.begin(), events.end(), songTime,
                                   [](const MidiFileEvent& event, KeyTime time) { return event.time < time; });
  return static_cast<std::size_t>(it - events.begin());
}

void MidiFilePlayer::SendEvent(const MidiFileEvent& event) {
  const unsigned channel = midi::ChannelOf(event.status);
  if (!channels_[channel] || event.track >= tracks_.size() || !tracks_[event.track]) return;
  const midi::Kind kind = midi::KindOf(event.status);
  if (kind == midi::Kind::ControlChange) {
    // From 64 up a controller counts as held, and LetGo will set it to 0; a lower value clears the
    // mark.
    held_[channel * 128 + event.data1] = event.data2 >= 64;
    sink_.Send(event.status, event.data1, event.data2);
    return;
  }
  const int note = event.data1 + transpose_;
  // A note moved out of range is dropped, its press and release alike.
  if (note < 0 || note > 127) return;
  std::uint8_t& sounding = sounding_[channel * 128 + static_cast<unsigned>(note)];
  if (midi::IsRelease(event.status, event.data2)) {
    if (sounding == 0) return;  // let go already (pause, seek), or never played
    --sounding;
  } else if (sounding < 255) {
    // Counts presses, as tracks may overlap on one note; stops at 255 rather than wrapping to 0,
    // which would mean silent.
    ++sounding;
  }
  sink_.Send(event.status, static_cast<std::uint8_t>(note), event.data2);
}

void MidiFilePlayer::LetGo() {
  bool burst = false;
  const auto start = [&] {
    if (!burst) sink_.BurstStarts();
    burst = true;
  };
  for (unsigned i = 0; i < sounding_.size(); ++i) {
    if (sounding_[i] == 0) continue;
    start();
    sounding_[i] = 0;
    // The index holds channel and note: 1340 is channel 10, note 60. The note is the transposed
    // one, as it was sent.
    sink_.Send(midi::StatusOf(midi::Kind::NoteOff, i / 128), static_cast<std::uint8_t>(i % 128), 0);
  }
  for (unsigned i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    start();
    held_[i] = false;
    sink_.Send(midi::StatusOf(midi::Kind::ControlChange, i / 128), static_cast<std::uint8_t>(i % 128), 0);
  }
  if (burst) sink_.BurstEnds();
}

}  // namespace vemo
