// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/midi_to_keys.h"

#include <utility>

#include "app/status_line.h"

namespace vemo {

MidiToKeys::MidiToKeys(KeyOutput& output, KeyTranslator& translator, Hooks hooks)
    : output_(output), translator_(translator), hooks_(std::move(hooks)) {}

void MidiToKeys::Deliver(const TMyMidiEvent& event, bool live) {
  if (!passQueued_) ownWindowFocused_ = hooks_.ownWindowFocused();
  translator_.WithholdPresses(paused_ || ownWindowFocused_);
  TranslateResult result = translator_.Translate(event.Status, event.FirstData, event.SecondData);
  using Outcome = TranslateResult::Outcome;
  const bool playerTook = live && result.outcome == Outcome::Action && hooks_.playerAction &&
                          (result.action == MapAction::Play || result.action == MapAction::Pause ||
                           result.action == MapAction::Stop) &&
                          hooks_.playerAction(result.action);
  if (live && !playerTook && result.outcome == Outcome::Action && result.action == MapAction::Pause) {
    SetPaused(!paused_);
    if (hooks_.pausedChanged) hooks_.pausedChanged();
  }
  if (result.outcome == Outcome::SendFailed) {
    if (!sendFailed_) {
      sendFailed_ = true;
      hooks_.outputErrorChanged();
    }
  } else if (sendFailed_ && (result.outcome == Outcome::Pressed || result.outcome == Outcome::Released ||
                             result.outcome == Outcome::Tapped)) {
    sendFailed_ = false;
    hooks_.outputErrorChanged();
  }
  MonitoredMessage message = MonitoredMessage::Of(event, std::move(result));
  message.paused = paused_;
  messages_.Add(std::move(message));
  learner_.Heard(event.Status, event.FirstData);
  if (!passQueued_) {
    passQueued_ = true;
    if (!delivering_) hooks_.nextPass([this] { ShowMessage(); });
  }
}

void MidiToKeys::DeliveryEnds() {
  delivering_ = false;
  if (passQueued_) ShowMessage();
}

void MidiToKeys::KeyRefused() {
  if (sendFailed_) return;
  sendFailed_ = true;
  hooks_.outputErrorChanged();
}

void MidiToKeys::ShowMessage() {
  if (!passQueued_) return;  // shown at a delivery's end already
  passQueued_ = false;
  hooks_.showMessage(messages_, learner_.KeyText());
}

void MidiToKeys::SetPaused(bool paused) {
  paused_ = paused;
  translator_.WithholdPresses(paused_ || ownWindowFocused_);
  if (paused_) translator_.ReleaseAll();
}

QString MidiToKeys::OutputError() const {
  if (output_.Working() && !sendFailed_) return {};
  const QString error = QString::fromStdString(output_.LastError());  // UTF-8
  return error.isEmpty() ? SendFailedText() : error;
}

}  // namespace vemo
