// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/midi_input.h"

#if defined(_WIN32)
#include "platform/midi/winmm_backend.h"
#elif defined(__linux__)
#include "platform/midi/alsa_backend.h"
#include "platform/midi/jack_backend.h"
#endif

namespace vemo {

std::vector<std::unique_ptr<MidiBackend>> TMidiInput::PlatformBackends() {
  std::vector<std::unique_ptr<MidiBackend>> backends;
#if defined(_WIN32)
  backends.push_back(std::make_unique<WinMmBackend>());
#elif defined(__linux__)
  // JACK first: where a JACK server runs, its ports are the ones meant to be used.
  backends.push_back(std::make_unique<JackBackend>());
  backends.push_back(std::make_unique<AlsaBackend>());
#endif
  return backends;
}

}  // namespace vemo
