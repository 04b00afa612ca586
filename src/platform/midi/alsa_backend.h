// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from the ALSA sequencer, through RtMidi. Port changes are announced by the
// sequencer's system announce port, which a small sequencer client of our own follows on a
// thread of its own. Without /dev/snd/seq the backend is unavailable and lists nothing.
// vemo's own port is the writable port "vemo:vemo" of a sequencer client of its own (an
// RtMidi virtual port), made when it is first opened and kept; sources are connected to
// another client, "vemo input", so that switching ports never cuts what others connected.

#include <memory>
#include <string>

#include "platform/midi/rtmidi_backend.h"

namespace vemo {

class AlsaBackend : public RtMidiBackend {
 public:
  AlsaBackend();
  ~AlsaBackend() override;

  // Without a sequencer device RtMidi is not even asked (it and libasound would complain on
  // stderr at every listing).
  bool Available() override;

 protected:
  std::string Explain(const RtMidiError& error) const override;
  void OnServiceReady() override;

 private:
  static std::string DeviceProblem();  // empty when the sequencer device can be used

  class AnnounceWatcher;
  std::unique_ptr<AnnounceWatcher> watcher_;
};

}  // namespace vemo
