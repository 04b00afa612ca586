// SPDX-License-Identifier: GPL-3.0-or-later
// The main window (offscreen) with the platform's real MIDI services inside the VM: no JACK
// server, the ALSA sequencer with virtual raw MIDI devices as keyboards that are unplugged
// and plugged in again, and a player connected to vemo's own port with aconnect.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "alsa_tools.h"
#include "app/main_window.h"
#include "gui_test_app.h"
#include "main_window_view.h"
#include "platform/midi/midi_input.h"
#include "support/recording_key_output.h"
#include "vm_support.h"

namespace vemo::test {
namespace {

using Port = StatusFacts::Port;
constexpr int kWaitMs = 30000;  // emulation is slow; the awaited thing normally comes soon

class WindowVm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override { VEMO_SKIP_UNLESS_IN_VM(); }
  void TearDown() override {
    form.reset();
    if (replugged_) {
      UnplugVirmidi();
      EXPECT_EQ(PlugVirmidi(), "");
    }
  }

  // The virtual keyboard as card 30 (see PlugVirmidi), before the window starts.
  void UseCard30() {
    replugged_ = true;
    ASSERT_TRUE(UnplugVirmidi());
    ASSERT_EQ(PlugVirmidi("index=30"), "");
  }

  void Start() {
    TForm1::Options options;
    options.midiBackends = TMidiInput::PlatformBackends();
    options.showError = [this](const QString& message) { errors << message; };
    options.trayAvailable = [] { return true; };
    options.forceForeground = [](TForm1&) {};
    form = std::make_unique<TForm1>(output, std::move(options));
    form->show();
  }
  bool PortBecomes(Port port) { return QTest::qWaitFor([&] { return form->Status().port == port; }, kWaitMs); }
  bool TypedBecomes(const std::string& expected) {
    return QTest::qWaitFor([&] { return output.Typed() == expected; }, kWaitMs);
  }
  std::string Status() const { return form->StatusText().toStdString(); }

  RecordingKeyOutput output;
  QStringList errors;
  std::unique_ptr<TForm1> form;
  bool replugged_ = false;
};

TEST_F(WindowVm, AnUnpluggedKeyboardLiftsItsKeySaysSoAndIsReopenedUnderNewNumbers) {
  UseCard30();
  SeqClient observer("observer", 0);
  const SeqAddress before = observer.Find("Virtual Raw MIDI 30-0", "VirMIDI 30-0");
  Start();
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  // ALSA's loopback, listed first, is not what opens at start.
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("端口：VirMIDI 30-0"))) << Status();
  {
    RawMidiDevice keyboard(30, 0);
    ASSERT_TRUE(keyboard.Write({0x90, 0x43, 0x64}));
    ASSERT_TRUE(TypedBecomes("+A")) << output.Typed();
  }
  ASSERT_TRUE(UnplugVirmidi());
  ASSERT_TRUE(PortBecomes(Port::Lost)) << Status();
  EXPECT_EQ(output.Typed(), "+A -A");
  EXPECT_EQ(output.DownKeys(), "");
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("VirMIDI 30-0 已断开"))) << Status();

  SeqClient squatter("squatter", 0);  // takes the keyboard's old client number
  ASSERT_EQ(PlugVirmidi("index=30"), "");
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  EXPECT_NE(observer.Find("Virtual Raw MIDI 30-0", "VirMIDI 30-0").client, before.client);
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("端口：VirMIDI 30-0"))) << Status();
  RawMidiDevice keyboard(30, 0);
  ASSERT_TRUE(keyboard.Write({0x90, 0x44, 0x64, 0x80, 0x44, 0x00}));
  EXPECT_TRUE(TypedBecomes("+A -A +S -S")) << output.Typed();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The user nobody makes a port named as the user's keyboard, and one named "vemo", and sends
// notes through them. With the keyboard unplugged vemo opens neither, nor when it is plugged in
// again (the keyboard opens); nobody's port types only once the user chooses it.
TEST_F(WindowVm, AnotherUsersPortOfTheKeyboardsNameTypesOnlyWhenChosen) {
  UseCard30();
  NobodysPorts nobody({"VirMIDI 30-0", "vemo"});
  ASSERT_TRUE(nobody.Ready());
  SeqClient observer("observer", 0);
  Start();
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("端口：VirMIDI 30-0"))) << Status();
  QComboBox* ports = MainWindowView(*form).cboMidiInput;
  const QString marked = QStringLiteral("VirMIDI 30-0 (2)（其他用户的端口）");
  EXPECT_GE(ports->findText(marked), 0);

  ASSERT_TRUE(UnplugVirmidi());
  ASSERT_TRUE(PortBecomes(Port::Lost)) << Status();
  const QString alone = QStringLiteral("VirMIDI 30-0（其他用户的端口）");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ports->findText(alone) >= 0; }, kWaitMs));
  QTest::qWait(1000);  // nobody's notes go on meanwhile
  EXPECT_EQ(form->Status().port, Port::Lost) << Status();
  EXPECT_EQ(output.Typed(), "");
  EXPECT_FALSE(observer.ReadBy(observer.Find("VirMIDI 30-0", "VirMIDI 30-0"), "vemo"));

  ASSERT_EQ(PlugVirmidi("index=30"), "");
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("端口：VirMIDI 30-0"))) << Status();
  {
    RawMidiDevice keyboard(30, 0);
    ASSERT_TRUE(keyboard.Write({0x90, 0x43, 0x64, 0x80, 0x43, 0x00}));
  }
  ASSERT_TRUE(TypedBecomes("+A -A")) << output.Typed();

  const int chosen = ports->findText(marked);
  ASSERT_GE(chosen, 0);
  ports->setCurrentIndex(chosen);
  emit ports->activated(chosen);
  EXPECT_TRUE(QTest::qWaitFor([&] { return output.Typed().starts_with("+A -A +D"); }, kWaitMs)) << output.Typed();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(WindowVm, APlayerConnectedToTheOwnPortWithAconnectTypes) {
  Start();
  ASSERT_TRUE(PortBecomes(Port::Open)) << Status();
  QComboBox* ports = MainWindowView(*form).cboMidiInput;
  const int own = ports->findText(QStringLiteral("vemo"));
  ASSERT_GE(own, 0);
  ports->setCurrentIndex(own);
  emit ports->activated(own);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusText().startsWith(QStringLiteral("端口：vemo")); }, kWaitMs))
      << Status();
  ASSERT_EQ(std::system("aconnect 'Virtual Raw MIDI 0-2' vemo"), 0);
  RawMidiDevice player(0, 2);
  ASSERT_TRUE(player.Write({0x90, 0x43, 0x64, 0x80, 0x43, 0x00}));
  EXPECT_TRUE(TypedBecomes("+A -A")) << output.Typed();
  EXPECT_EQ(std::system("aconnect -d 'Virtual Raw MIDI 0-2' vemo"), 0);
}

}  // namespace
}  // namespace vemo::test
