// SPDX-License-Identifier: GPL-3.0-or-later
// A stream of MIDI messages, key map edits and refused keystrokes through the translator.
// Invariants: only sendable keys are ever sent; a key pressed for a message goes down with
// exactly its chord's modifiers down; once every note is released and every controller is
// below 64 no key is down; after ReleaseAll the translator holds nothing.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "core/key_chord.h"
#include "core/key_translator.h"

namespace {

class CheckingOutput final : public vemo::KeyOutput {
 public:
  bool Send(vemo::VirtualKey key, vemo::KeyAction action) override {
    if (!vemo::IsSendableKey(key)) std::abort();
    if (failNext_) {
      failNext_ = false;
      everFailed_ = true;
      return false;
    }
    const bool press = action == vemo::KeyAction::Press;
    down_[key] = press;
    const std::uint8_t bit = vemo::ModifierBitOf(key);
    if (bit != 0) {
      modifiers_ = static_cast<std::uint8_t>(press ? modifiers_ | bit : modifiers_ & ~bit);
    } else if (press) {
      lastPress_ = {modifiers_, key};
    }
    return true;
  }
  vemo::KeyChord TakeLastPress() {
    const vemo::KeyChord last = lastPress_;
    lastPress_ = {};
    return last;
  }
  bool Working() const override { return true; }
  std::string Name() const override { return "check"; }
  std::string LastError() const override { return {}; }

  bool AnyDown() const {
    for (bool d : down_) {
      if (d) return true;
    }
    return false;
  }
  void FailNext() { failNext_ = true; }
  bool EverFailed() const { return everFailed_; }

 private:
  std::array<bool, 256> down_{};
  std::uint8_t modifiers_ = 0;
  vemo::KeyChord lastPress_;
  bool failNext_ = false;
  bool everFailed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckingOutput output;
  vemo::KeyTranslator translator(output);
  translator.ApplyKeyMap(vemo::DefaultKeyMapText());

  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    if (op < 0xF0) {
      // A MIDI message: op is the status byte when it has the high bit, else a running
      // note-on/off pair picked from the low bits, to reach notes often.
      if (i + 2 > size) break;
      std::uint8_t status = op;
      if (op < 0x80) status = (op & 1) ? 0x90 : 0x80;
      const vemo::TranslateResult result = translator.Translate(status, data[i], data[i + 1]);
      const vemo::KeyChord pressed = output.TakeLastPress();
      const bool typed = result.outcome == vemo::TranslateResult::Outcome::Pressed ||
                         result.outcome == vemo::TranslateResult::Outcome::Tapped;
      if (typed && !(pressed == result.Chord())) std::abort();
      i += 2;
    } else if (op < 0xF8) {
      // A map edit: the next (op & 7) * 8 bytes as UTF-16 text.
      const std::size_t length = std::min<std::size_t>((op & 7u) * 8u, size - i);
      translator.ApplyKeyMap(TextFromBytes(data + i, length));
      i += length;
    } else if (op == 0xF8) {
      output.FailNext();
    } else if (op == 0xF9) {
      translator.FreeKeyMap();
    }
  }

  // Every note released: nothing may stay down (unless the output refused a keystroke,
  // which leaves the real key state unknown to vemo).
  // Malformed note numbers above 127 hold keys too; so do controllers on cc lines.
  for (int channel = 0; channel < 16; ++channel) {
    for (int note = 0; note < 256; ++note) {
      translator.Translate(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0);
      translator.Translate(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(note), 0);
    }
  }
  if (translator.HeldKeyCount() != 0) std::abort();
  if (!output.EverFailed() && output.AnyDown()) std::abort();
  translator.ReleaseAll();
  if (translator.HeldKeyCount() != 0) std::abort();
  return 0;
}
