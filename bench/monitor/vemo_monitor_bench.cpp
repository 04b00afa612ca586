// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_monitor_bench: how often the status area's monitor is drawn again while MIDI input
// never stops, and what a message costs the window's thread. MIDI events go through the
// window's own path (MidiToKeys, one burst per event-loop pass) into a shown StatusArea, for
// two seconds per burst size; the key output drops every key. Prints one line per burst size.
//   QT_QPA_PLATFORM=offscreen build/bench/vemo_monitor_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "app/midi_to_keys.h"
#include "app/status_area.h"
#include "core/key_output.h"
#include "core/key_translator.h"

namespace {

class DroppingOutput final : public vemo::KeyOutput {
 public:
  bool Send(vemo::VirtualKey, vemo::KeyAction) override { return true; }
  bool Working() const override { return true; }
  std::string Name() const override { return "none"; }
  std::string LastError() const override { return {}; }
};

struct Figures {
  std::uint64_t passes = 0;
  std::uint64_t messages = 0;
  std::uint64_t refreshes = 0;
  double seconds = 0;
};

Figures Run(int burst, int milliseconds) {
  DroppingOutput output;
  vemo::KeyTranslator translator(output);
  translator.ApplyKeyMap(u"43=a\r\n44=s\r\ncc40={Space}");
  vemo::StatusArea area;
  vemo::MidiToKeys keys(output, translator,
                        {.ownWindowFocused = [] { return false; },
                         .nextPass = [&area](std::function<void()> pass) {
                           QMetaObject::invokeMethod(&area, std::move(pass), Qt::QueuedConnection);
                         },
                         .outputErrorChanged = [] {},
                         .showMessage = [&area](const vemo::MonitorHistory&, const QString&) { area.MessagesChanged(); },
                         .pausedChanged = [] {}});
  area.SetMessages(keys.Messages());
  area.resize(441, area.NeededHeight(441));
  area.show();

  Figures figures;
  QTimer feed;  // one burst per pass of the event loop, as long as it runs
  QObject::connect(&feed, &QTimer::timeout, [&] {
    for (int i = 0; i < burst; ++i) {
      vemo::TMyMidiEvent event;
      event.Status = (figures.messages % 2) == 0 ? 0x90 : 0x80;
      event.FirstData = static_cast<std::uint8_t>(0x30 + figures.messages % 24);
      event.SecondData = 100;
      keys.Deliver(event);
      ++figures.messages;
    }
    ++figures.passes;
  });
  const std::uint64_t before = area.MonitorRefreshes();
  QElapsedTimer clock;
  clock.start();
  feed.start(0);
  QTimer::singleShot(milliseconds, [] { QCoreApplication::exit(0); });
  QApplication::exec();
  figures.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  figures.refreshes = area.MonitorRefreshes() - before;
  return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::printf("%8s %12s %12s %14s %16s\n", "burst", "passes/s", "messages/s", "refreshes/s", "us per message");
  for (const int burst : {1, 32}) {
    const Figures f = Run(burst, 2000);
    const auto perSecond = [&f](std::uint64_t count) { return static_cast<double>(count) / f.seconds; };
    std::printf("%8d %12.0f %12.0f %14.1f %16.2f\n", burst, perSecond(f.passes), perSecond(f.messages),
                perSecond(f.refreshes), f.seconds * 1e6 / static_cast<double>(f.messages));
  }
  return 0;
}
