// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A KeyOutput for tests: records what it typed as one plain string, e.g. "+A -A +S" (press
// and release, the key's name as KeyNameOf gives it: "A", "1", "Shift", "Space", "F5";
// "0x.." for a key vemo never sends), tracks which keys
// are down, and can be told to refuse keystrokes. Safe to use from several threads.
//
//   vemo::test::RecordingKeyOutput out;
//   vemo::KeyTranslator translator(out);
//   ...
//   EXPECT_EQ(out.Typed(), "+A -A");
//   EXPECT_EQ(out.DownKeys(), "");

#include <mutex>
#include <set>
#include <string>

#include "core/key_chord.h"
#include "core/key_output.h"

namespace vemo::test {

class RecordingKeyOutput final : public vemo::KeyOutput {
 public:
  static constexpr const char* kRefusedText = "the test refused the keystroke";
  static constexpr const char* kNotWorkingText = "the test says this output does not work";

  bool Send(vemo::VirtualKey key, vemo::KeyAction action) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++attempts_;
    bool refuseThis = refuseAll_;
    if (!refuseThis && refuseNext_ > 0) {
      if (deliverFirst_ > 0) {
        --deliverFirst_;
      } else {
        --refuseNext_;
        refuseThis = true;
      }
    }
    if (refuseThis) {
      ++refused_;
      lastError_ = kRefusedText;
      return false;
    }
    lastError_.clear();
    if (!typed_.empty()) typed_ += ' ';
    typed_ += action == vemo::KeyAction::Press ? '+' : '-';
    typed_ += KeyName(key);
    if (action == vemo::KeyAction::Press) {
      down_.insert(key);
    } else {
      down_.erase(key);
    }
    return true;
  }

  bool Working() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return working_;
  }
  // What Working() says from now on; while false, LastError() says kNotWorkingText.
  void SetWorking(bool working) {
    std::lock_guard<std::mutex> lock(mutex_);
    working_ = working;
  }

  std::string Name() const override { return "recording"; }

  std::string LastError() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lastError_.empty() && !working_) return kNotWorkingText;
    return lastError_;
  }

  // Every delivered keystroke so far, in order, separated by single spaces.
  std::string Typed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return typed_;
  }

  // Forgets what was typed; which keys are down is kept.
  void ClearTyped() {
    std::lock_guard<std::mutex> lock(mutex_);
    typed_.clear();
  }

  // Delivers the next `after` keystrokes, then refuses `count` of them. A refused keystroke
  // is neither recorded nor changes the keys down.
  void RefuseNext(int count = 1, int after = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseNext_ = count;
    deliverFirst_ = after;
  }
  // Refuses every keystroke until called with false.
  void RefuseAll(bool refuse = true) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseAll_ = refuse;
  }

  bool IsDown(vemo::VirtualKey key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return down_.count(key) != 0;
  }
  bool AnyDown() const { return !DownKeys().empty(); }
  // The keys down now, in key order, e.g. "A C"; empty when none is.
  std::string DownKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string keys;
    for (vemo::VirtualKey key : down_) {
      if (!keys.empty()) keys += ' ';
      keys += KeyName(key);
    }
    return keys;
  }

  int Attempts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempts_;
  }
  int Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

  static std::string KeyName(vemo::VirtualKey key) { return vemo::KeyNameOf(key); }

 private:
  mutable std::mutex mutex_;
  std::string typed_;
  std::string lastError_;
  bool working_ = true;
  std::set<vemo::VirtualKey> down_;
  int refuseNext_ = 0;
  int deliverFirst_ = 0;
  bool refuseAll_ = false;
  int attempts_ = 0;
  int refused_ = 0;
};

}  // namespace vemo::test
