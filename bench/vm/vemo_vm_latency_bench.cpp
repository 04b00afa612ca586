// SPDX-License-Identifier: GPL-3.0-or-later
// Latency of the real program inside the test VM (scripts/bench-vm): from the moment a message
// is handed to the MIDI service until its key arrives in a focused X window, once through the
// ALSA sequencer (bytes written to a virtual raw MIDI device, as a USB keyboard's arrive) and
// once through JACK (a JACK client's output port, dummy driver, -S, 48 kHz, 64 frames). Under
// software emulation everything is slow: only the ratio of the two means something. Prints
// figures; it measures, it never fails a test.
//
//   vemo_vm_latency_bench [path/to/vemo] [notes]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "alsa_tools.h"
#include "support/jack/jack_midi_sender.h"
#include "support/jack/jack_tools.h"
#include "support/process/child_process.h"
#include "support/x11/private_x_server.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "vm_support.h"
#include "x_desktop.h"

namespace {

using namespace std::chrono_literals;
using namespace vemo::test;

constexpr char kJackName[] = "vemo-vm-bench";

struct Figures {
  double min = 0, median = 0, p99 = 0, max = 0;
};

Figures Summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double p) { return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))]; };
  return {values.front(), at(0.5), at(0.99), values.back()};
}

// Plays `notes` press/release pairs through `send`, one at a time, and returns the milliseconds
// from each hand-over until its key event arrived at the recorder.
std::vector<double> Measure(X11KeyRecorder& recorder, int notes, const std::function<void(const Bytes&)>& send) {
  std::vector<double> latencies;
  for (int i = 0; i < notes; ++i) {
    for (const Bytes& message : {Bytes{0x90, 0x43, 0x64}, Bytes{0x80, 0x43, 0x00}}) {
      recorder.Clear();
      const std::int64_t start = MonotonicNs();
      send(message);
      if (!recorder.WaitForKeys(1, 10s)) throw std::runtime_error("a key did not arrive within 10 s");
      latencies.push_back(static_cast<double>(recorder.Keys().front().monotonicNs - start) / 1e6);
      recorder.Listen(20ms);
    }
  }
  return latencies;
}

void Print(const char* what, const Figures& f) {
  std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", what, f.min, f.median, f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string vemoPath = argc > 1 ? argv[1] : "build/vemo";
  const int notes = argc > 2 ? std::atoi(argv[2]) : 100;
  try {
    PrivateXServer x;
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    XDesktop desktop;
    X11KeyRecorder recorder(x.Name().c_str(), 40, 40);

    // ALSA: no JACK server; vemo opens the virtual keyboard.
    std::vector<double> alsa;
    {
      SeqClient observer("observer", 0);
      VemoProcess vemo(vemoPath);
      vemo.Start({"JACK_DEFAULT_SERVER=" + std::string(kJackName)});
      if (desktop.WaitForTopLevel("VEMO", 90s) == 0) throw std::runtime_error("vemo's window did not appear");
      if (!WaitUntil([&] { return observer.ReadBy({16, 0}, "vemo"); }, 60s)) {
        throw std::runtime_error("vemo did not open VirMIDI 0-0\n" + vemo.Log());
      }
      if (!recorder.Focus(10s)) throw std::runtime_error("the recorder did not get the focus");
      RawMidiDevice keyboard(0, 0);
      alsa = Measure(recorder, notes, [&](const Bytes& message) { keyboard.Write(message); });
      vemo.Stop();
    }

    // JACK: a server of its own; vemo opens its only JACK port, the sender's.
    std::vector<double> jack;
    {
      setenv("JACK_DEFAULT_SERVER", kJackName, 1);
      ChildProcess jackd({"jackd", "-n", kJackName, "-S", "-d", "dummy", "-r", "48000", "-p", "64"},
                         {{}, "/tmp/vemo-vm-bench-jackd.log"});
      if (!WaitUntil([] { return std::system("jack_lsp >/dev/null 2>&1") == 0; }, 30s)) {
        throw std::runtime_error("jackd did not start (see /tmp/vemo-vm-bench-jackd.log)");
      }
      {
        JackMidiSender sender("bench", "keys");
        VemoProcess vemo(vemoPath);
        vemo.Start();
        if (desktop.WaitForTopLevel("VEMO", 90s) == 0) throw std::runtime_error("vemo's window did not appear");
        if (!WaitUntil([&] { return JackPortConnected(sender.PortName()); }, 60s)) {
          throw std::runtime_error("vemo did not open " + sender.PortName() + "\n" + vemo.Log());
        }
        if (!recorder.Focus(10s)) throw std::runtime_error("the recorder did not get the focus");
        jack = Measure(recorder, notes, [&](const Bytes& message) { sender.SendOne(message); });
        vemo.Stop();
      }
    }

    const Figures a = Summarize(alsa);
    const Figures j = Summarize(jack);
    std::printf("\nlatency inside the VM, %d notes (press and release each), ms\n\n", notes);
    std::printf("| path | min | median | p99 | max |\n|---|---|---|---|---|\n");
    Print("ALSA sequencer (raw device write)", a);
    Print("JACK (dummy, 64 frames at 48 kHz)", j);
    std::printf("\nratio ALSA/JACK: median %.2f, p99 %.2f\n", a.median / j.median, a.p99 / j.p99);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vemo_vm_latency_bench: %s\n", error.what());
    return 1;
  }
}
