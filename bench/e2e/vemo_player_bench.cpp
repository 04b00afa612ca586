// SPDX-License-Identifier: GPL-3.0-or-later
// The file player of the real program, measured: a file of 2,000 notes (15 ms apart, over 20
// keys) played into a focused X window; prints the spread of each press's time against the
// file's time (from the first press on), and the CPU vemo used while it played. A measurement,
// not a test: scripts/bench-player runs it against servers of its own.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "support/smf_writer.h"
#include "support/x11/x11_key_recorder.h"
#include "vemo_process.h"
#include "x_desktop.h"

using namespace std::chrono_literals;
using namespace vemo::test;

namespace {

constexpr int kNotes = 2000;
constexpr int kSpacingMs = 15;
constexpr char kLetters[] = "qwertyuiopasdfghjklz";  // 20 keys: one comes back every 300 ms

// User and system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  VemoProcess vemo(argc > 1 ? argv[1] : "build/vemo");
  try {
    XDesktop desktop;
    JackMidiSender sender("bench-kbd");
    X11KeyRecorder recorder(nullptr, 700, 40);

    // The map: 20 notes from 0x30 on, one letter each; 0x7f plays.
    std::string map;
    for (int i = 0; i < 20; ++i) {
      char line[16];
      std::snprintf(line, sizeof line, "%02x=%c\\n", 0x30 + i, kLetters[i]);
      map += line;
    }
    map += "7f={Play}\\n";
    const std::filesystem::path folder = std::filesystem::path(vemo.ConfigHome()) / "vemo";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.json", std::ios::binary) << R"({"format": 1, "keyMap": ")" << map << "\"}";

    // 1000 ticks a quarter at 500 ms: 2 ticks a millisecond; each note held 10 ms.
    SmfTrack track;
    for (int i = 0; i < kNotes; ++i) {
      const auto note = static_cast<std::uint8_t>(0x30 + i % 20);
      track.Event(i == 0 ? 0 : 2 * (kSpacingMs - 10), {0x90, note, 90}).Event(2 * 10, {0x80, note, 0});
    }
    track.End();
    const std::filesystem::path file = std::filesystem::path(vemo.ConfigHome()) / "bench.mid";
    const Bytes bytes = WriteSmf(0, 1000, {track});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    vemo.Start({}, {file.string()});
    if (desktop.WaitForTopLevel("VEMO - 播放 MIDI 文件", 15s) == 0) throw std::runtime_error("the player did not open the file");
    if (!WaitFor(10s, [&] { return JackPortConnected(sender.PortName()); })) throw std::runtime_error("vemo did not open the port");
    std::this_thread::sleep_for(300ms);
    if (!recorder.Focus()) throw std::runtime_error("the recorder window did not get the focus");

    const double cpuBefore = CpuSeconds(vemo.Pid());
    const auto wallBefore = std::chrono::steady_clock::now();
    sender.Send({{0x90, 0x7f, 0x40}, {0x80, 0x7f, 0x00}});
    recorder.WaitForKeys(2 * kNotes, std::chrono::milliseconds(kNotes * kSpacingMs + 10'000));
    const double playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = CpuSeconds(vemo.Pid()) - cpuBefore;

    std::vector<std::int64_t> presses;
    for (const RecordedKey& key : recorder.Keys()) {
      if (key.press) presses.push_back(key.monotonicNs);
    }
    if (presses.size() != static_cast<std::size_t>(kNotes)) {
      std::printf("presses seen: %zu of %d\n", presses.size(), kNotes);
    }
    std::vector<double> spread;  // |press time - file time| in ms, both from the first note
    for (std::size_t i = 0; i < presses.size(); ++i) {
      const double ms = static_cast<double>(presses[i] - presses[0]) / 1e6;
      spread.push_back(std::fabs(ms - static_cast<double>(i) * kSpacingMs));
    }
    std::printf("file player, %d notes %d ms apart, %zu presses seen\n", kNotes, kSpacingMs, presses.size());
    if (!spread.empty()) {
      std::printf("press time against the file's time: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                  Percentile(spread, 0.5), Percentile(spread, 0.99), Percentile(spread, 1.0));
    }
    std::printf("vemo's CPU while playing: %.2f s in %.1f s (%.1f %% of one core)\n", cpu, playSeconds,
                100.0 * cpu / playSeconds);
    vemo.Stop();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vemo_player_bench: %s\n%s\n", error.what(), vemo.Log().c_str());
    return 1;
  }
}
