// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_pipeline.h"

#include <utility>

#include "platform/timer/precise_timer.h"

namespace vemo {

// Chains the output, the timing stage, the translator and the monitor's line, and keeps the timing
// in step with the map. Each member is built from those before it, so their order in the class
// matters. When the clock wakes, the timing stage handles what is due first, and only then is a
// refusal it met passed to midiKeys_.
KeyPipeline::KeyPipeline(KeyOutput& output, MidiToKeys::Hooks hooks)
    : timer_(std::make_unique<PreciseTimer>()),
      timing_(output, *timer_),
      translator_(timing_),
      midiKeys_(timing_, translator_, std::move(hooks)) {
  QObject::connect(timer_.get(), &PreciseTimer::Woken, timer_.get(), [this] {
    timing_.Due();
    if (timing_.TakeTimedFailure()) midiKeys_.KeyRefused();
  });
}

KeyPipeline::~KeyPipeline() { timing_.ReleaseWaitingNow(); }

void KeyPipeline::ApplyKeyMap(std::u16string_view text) {
  translator_.ApplyKeyMap(text);
  timing_.SetSettings(KeyTimingOf(translator_.Settings()));
}

bool KeyPipeline::ReleaseAll() {
  // Both calls are kept in variables so that the second runs even when the first reports a
  // failure; a plain && would skip it and leave the waiting releases undone.
  const bool translated = translator_.ReleaseAll();
  const bool waiting = timing_.ReleaseWaitingNow();
  return translated && waiting;
}

}  // namespace vemo
