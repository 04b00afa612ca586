#pragma once
// MIDI input from the ALSA sequencer, through RtMidi. Port changes are announced by the
// sequencer's system announce port, which a small sequencer client of our own follows on a
// thread of its own. Without /dev/snd/seq the backend is unavailable and lists nothing.

#include <memory>
#include <string>

#include "rtmidi_backend.h"

namespace vemo {

class AlsaBackend : public RtMidiBackend {
 public:
  AlsaBackend();
  ~AlsaBackend() override;

 protected:
  std::string Explain(const RtMidiError& error) const override;
  void OnServiceReady() override;

 private:
  class AnnounceWatcher;
  std::unique_ptr<AnnounceWatcher> watcher_;
};

}  // namespace vemo
