// SPDX-License-Identifier: GPL-3.0-or-later
// From delivered MIDI events to keys and the monitor's line, without a window: a real
// translator and the recording key output; the focus and the event loop's passes are played
// by the test. A case is a run of bursts: the messages that arrive before the event loop next
// gets round to the window.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/midi_to_keys.h"
#include "app/status_line.h"
#include "core/key_translator.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

using test::RecordingKeyOutput;

constexpr std::u16string_view kMap = u"43=a\r\n44=s\r\n45=d\r\ncc40={Space}\r\n30={Pause}";

struct Burst {
  bool ownWindowFocused = false;
  bool refuse = false;  // the key output refuses every keystroke of this burst
  std::vector<std::vector<std::uint8_t>> messages;
  // What the window shows after the burst.
  std::string monitorLine;
  std::string learnedKey;
  std::string outputError;
};

// The window's side of MidiToKeys.
class Window {
 public:
  explicit Window(KeyOutput& output)
      : translator_(output),
        keys_(output, translator_,
              {
                  .ownWindowFocused =
                      [this] {
                        ++focusAsked;
                        return ownWindowFocused_;
                      },
                  .nextPass = [this](std::function<void()> pass) { passes_.push_back(std::move(pass)); },
                  .outputErrorChanged = [this] { ++outputErrorChanges; },
                  .showMessage =
                      [this](const MonitorHistory& messages, const QString& key) {
                        ++shown_;
                        monitorLine = MonitorText(messages.At(0)).toStdString();
                        learnedKey = key.toStdString();
                      },
                  .pausedChanged = [this] { ++pauseChanges; },
                  .playerAction =
                      [this](MapAction action) {
                        playerActions.push_back(action);
                        return playerTakesPause || action != MapAction::Pause;
                      },
              }) {
    translator_.ApplyKeyMap(kMap);
  }

  // Delivers the burst's messages, then runs the event loop's pass they asked for; or, as
  // the input component delivers, between DeliveryStarts and DeliveryEnds, which shows it.
  void Play(const Burst& burst, bool asDelivery = false) {
    ownWindowFocused_ = burst.ownWindowFocused;
    const int shownBefore = shown_;
    if (asDelivery) keys_.DeliveryStarts();
    for (const std::vector<std::uint8_t>& bytes : burst.messages) {
      TMyMidiEvent event;
      event.Status = bytes.at(0);
      event.FirstData = bytes.size() > 1 ? bytes[1] : 0;
      event.SecondData = bytes.size() > 2 ? bytes[2] : 0;
      keys_.Deliver(event);
    }
    EXPECT_EQ(shown_, shownBefore) << "nothing shown before the burst's end";
    if (asDelivery) {
      EXPECT_TRUE(passes_.empty()) << "no pass asked for inside a delivery";
      keys_.DeliveryEnds();
    } else {
      ASSERT_EQ(passes_.size(), 1u) << "one pass asked for per burst";
      const std::function<void()> pass = std::move(passes_.front());
      passes_.clear();
      pass();
    }
    EXPECT_EQ(shown_, shownBefore + 1);
  }

  std::string OutputError() const { return keys_.OutputError().toStdString(); }
  void Deliver(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, bool live) {
    keys_.Deliver(TMyMidiEvent{status, data1, data2, 0, {}}, live);
  }
  void ApplyKeyMap(std::u16string_view text) { translator_.ApplyKeyMap(text); }

  std::vector<MapAction> playerActions;
  bool playerTakesPause = false;  // a file plays or waits mid-file

  int focusAsked = 0;
  int outputErrorChanges = 0;
  int pauseChanges = 0;
  std::string monitorLine;
  std::string learnedKey;

 private:
  KeyTranslator translator_;
  MidiToKeys keys_;
  bool ownWindowFocused_ = false;
  std::vector<std::function<void()>> passes_;
  int shown_ = 0;
};

TEST(MidiToKeys, BurstsTypeWithholdReportAndShowTheirLastMessage) {
  const std::string refused = RecordingKeyOutput::kRefusedText;
  struct Case {
    const char* name;
    std::vector<Burst> bursts;
    const char* typed;
    int outputErrorChanges = 0;
    int pauseChanges = 0;
  };
  const Case cases[] = {
      {"keys go out while another window has the focus",
       {{false, false, {{0x90, 0x43, 100}, {0x80, 0x43, 0}}, "80 43 00 键 G4：松开 A", "G4", ""}},
       "+A -A"},
      {"presses and taps are withheld while vemo's window has the focus",
       {{true, false, {{0x90, 0x43, 100}, {0xB0, 0x45, 127}}, "B0 45 7F 键 cc45：未发送 D（vemo 窗口有焦点）", "cc45", ""}},
       ""},
      {"a key down from before is still released, and so is the key a withheld note names",
       {{false, false, {{0x90, 0x44, 100}}, "90 44 64 键 G#4：按下 S", "G#4", ""},
        {true, false, {{0x90, 0x43, 100}, {0x80, 0x43, 0}, {0x80, 0x44, 0}}, "80 44 00 键 G#4：松开 S", "G#4", ""}},
       "+S -A -S"},
      {"the release of a withheld press says that its key was up",
       {{true, false, {{0x90, 0x43, 100}, {0x80, 0x43, 0}}, "80 43 00 键 G4：A 未按下", "G4", ""}},
       "-A"},
      {"the focus is asked once per burst: presses type again once it has left",
       {{true, false, {{0x90, 0x43, 100}, {0x80, 0x43, 0}, {0x90, 0x43, 100}},
         "90 43 64 键 G4：未发送 A（vemo 窗口有焦点）", "G4", ""},
        {false, false, {{0x90, 0x43, 100}}, "90 43 64 键 G4：按下 A", "G4", ""}},
       "-A +A"},
      {"a refused keystroke is reported once, until a key goes out again",
       {{false, true, {{0x90, 0x43, 100}, {0x90, 0x44, 100}}, "90 44 64 键 G#4：无法发送 S", "G#4", refused},
        {false, false, {{0x90, 0x45, 100}}, "90 45 64 键 A4：按下 D", "A4", ""}},
       "+D",
       2},
      {"a message that sends nothing keeps the report",
       {{false, true, {{0x90, 0x43, 100}}, "90 43 64 键 G4：无法发送 A", "G4", refused},
        {false, false, {{0x90, 0x00, 100}}, "90 00 64 键 C-1：无映射", "C-1", refused},
        {true, false, {{0x90, 0x44, 100}}, "90 44 64 键 G#4：未发送 S（vemo 窗口有焦点）", "G#4", refused}},
       "",
       1},
      {"a {Pause} line lets go of the held key and switches the pause, also while paused",
       {{false, false, {{0x90, 0x43, 100}, {0x90, 0x30, 100}}, "90 30 64 键 C3：执行 {Pause}", "C3", ""},
        {false, false, {{0x80, 0x30, 0}, {0x90, 0x44, 100}}, "90 44 64 键 G#4：未发送 S（已暂停）", "G#4", ""},
        {false, false, {{0x90, 0x30, 100}, {0x90, 0x45, 100}}, "90 45 64 键 A4：按下 D", "A4", ""}},
       "+A -A +D",
       0,
       2},
      {"a burst shows its last message; a clock at its end teaches no key",
       {{false, false, {{0xB0, 0x40, 127}, {0xB0, 0x40, 0}, {0xF8}}, "F8：忽略", "cc40", ""}},
       "+Space -Space"},
  };
  for (const Case& c : cases) {
    for (const bool asDelivery : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asDelivery ? " (as a delivery)" : " (passes)"));
      RecordingKeyOutput output;
      Window window(output);
      for (const Burst& burst : c.bursts) {
        output.RefuseAll(burst.refuse);
        window.Play(burst, asDelivery);
        output.RefuseAll(false);
        EXPECT_EQ(window.monitorLine, burst.monitorLine);
        EXPECT_EQ(window.learnedKey, burst.learnedKey);
        EXPECT_EQ(window.OutputError(), burst.outputError);
      }
      EXPECT_EQ(output.Typed(), c.typed);
      EXPECT_EQ(window.focusAsked, static_cast<int>(c.bursts.size()));
      EXPECT_EQ(window.outputErrorChanges, c.outputErrorChanges);
      EXPECT_EQ(window.pauseChanges, c.pauseChanges);
    }
  }
}

// An output that refuses without a word, as a system call that fails without a reason would.
class SilentRefusal final : public KeyOutput {
 public:
  bool Send(VirtualKey, KeyAction) override { return false; }
  bool Working() const override { return true; }
  std::string Name() const override { return "silent"; }
  std::string LastError() const override { return {}; }
};

TEST(MidiToKeys, TheReportUsesTheOutputsWordsOrSaysWhatToDo) {
  RecordingKeyOutput notWorking;
  notWorking.SetWorking(false);
  EXPECT_EQ(Window(notWorking).OutputError(), RecordingKeyOutput::kNotWorkingText);

  SilentRefusal silent;
  Window window(silent);
  EXPECT_EQ(window.OutputError(), "");
  window.Play({false, false, {{0x90, 0x43, 100}}, "", "", ""});
  EXPECT_EQ(window.monitorLine, "90 43 64 键 G4：无法发送 A");
  EXPECT_EQ(QString::fromStdString(window.OutputError()), SendFailedText());
}

// A live note's {Play}, {Pause} or {Stop} goes to the player; a file's notes never drive it.
// {Pause} is the player's while it takes it, else typing's pause.
TEST(MidiToKeys, PlayerActionsComeFromLiveNotesOnly) {
  RecordingKeyOutput output;
  Window window(output);
  window.ApplyKeyMap(u"3C={Play}\r\n3D={Pause}\r\n3E={Stop}\r\n3F={Octave+}");
  for (const std::uint8_t note : std::vector<std::uint8_t>{0x3C, 0x3D, 0x3E, 0x3F}) {
    window.Deliver(0x90, note, 100, false);
    window.Deliver(0x80, note, 0, false);
  }
  EXPECT_TRUE(window.playerActions.empty());
  for (const std::uint8_t note : std::vector<std::uint8_t>{0x3C, 0x3D, 0x3E, 0x3F}) {
    window.Deliver(0x90, note, 100, true);
    window.Deliver(0x80, note, 0, true);
  }
  EXPECT_EQ(window.playerActions, (std::vector<MapAction>{MapAction::Play, MapAction::Pause, MapAction::Stop}));
  EXPECT_EQ(window.pauseChanges, 1) << "no file played: {Pause} paused typing";
  window.playerTakesPause = true;
  window.Deliver(0x90, 0x3D, 100, true);
  window.Deliver(0x80, 0x3D, 0, true);
  EXPECT_EQ(window.pauseChanges, 1) << "the player took {Pause}";
  EXPECT_EQ(window.playerActions.size(), 4u);
}

}  // namespace
}  // namespace vemo
