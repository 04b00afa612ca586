// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end figures of the real program: MIDI into JACK -> build/vemo -> XTest -> an X
// client. Run by scripts/bench-e2e, which provides Xvfb, a tray host and a JACK server on the
// dummy driver (-S, 48 kHz, 64 frames). Prints a table; it measures, it never fails a test.
//
//   vemo_e2e_bench [path/to/vemo]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_text.h"
#include "e2e_helpers.h"
#include "support/jack/jack_midi_sender.h"
#include "vemo_process.h"
#include "support/x11/x11_key_recorder.h"
#include "x_desktop.h"

namespace {

using namespace std::chrono_literals;
using vemo::test::JackMidiSender;
using vemo::test::ClipboardText;
using vemo::test::VemoProcess;
using vemo::test::X11KeyRecorder;
using Message = JackMidiSender::Message;

std::int64_t SteadyNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Starts vemo and returns the milliseconds until its main window was mapped; -1 when it was
// not within 10 s.
double StartVemoAndTimeMap(VemoProcess& vemo) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display (run through scripts/bench-e2e)");
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  try {
    vemo.Start();
  } catch (...) {
    XCloseDisplay(display);
    throw;
  }
  double mappedMs = -1;
  const auto deadline = start + 10s;
  while (mappedMs < 0 && std::chrono::steady_clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      char* name = nullptr;
      if (XFetchName(display, event.xmap.window, &name) && name) {
        if (std::strcmp(name, "VEMO") == 0) {
          mappedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        XFree(name);
      }
    }
    std::this_thread::sleep_for(200us);
  }
  XCloseDisplay(display);
  return mappedMs;
}

struct ThreadStats {
  std::uint64_t contextSwitches = 0;
  double cpuSeconds = 0;
};

struct ProcStats {
  double cpuSeconds = 0;
  std::uint64_t contextSwitches = 0;
  std::map<std::string, ThreadStats> threads;  // by thread id
  long rssAnonKb = 0;
};

double CpuSecondsOf(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string line;
  std::getline(stat, line);
  // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's own memory: resident anonymous pages, without the JACK server's shared memory.
long ReadRssAnonKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return 0;
}

ProcStats ReadProcStats(pid_t pid) {
  ProcStats stats;
  const std::string base = "/proc/" + std::to_string(pid);
  stats.cpuSeconds = CpuSecondsOf(base + "/stat");
  if (DIR* tasks = opendir((base + "/task").c_str())) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + entry->d_name;
      std::ifstream status(task + "/status");
      ThreadStats& thread = stats.threads[entry->d_name];
      thread.cpuSeconds = CpuSecondsOf(task + "/stat");
      std::string key;
      std::uint64_t value = 0;
      std::string line;
      while (std::getline(status, line)) {
        std::istringstream fields(line);
        fields >> key >> value;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
          stats.contextSwitches += value;
          thread.contextSwitches += value;
        }
      }
    }
    closedir(tasks);
  }
  stats.rssAnonKb = ReadRssAnonKb(pid);
  return stats;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Note-on / note-off pairs over 25 of the default key map's 26 notes: 0x53 is left out, it
// types C like 0x52.
std::vector<Message> NotePairs(std::size_t messages) {
  static const std::uint8_t notes[] = {0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x50,
                                       0x51, 0x52, 0x54, 0x55, 0x56, 0x57, 0x20, 0x21, 0x1F,
                                       0x60, 0x63, 0x65, 0x64, 0x66, 0x61, 0x62};
  std::vector<Message> out;
  out.reserve(messages);
  for (std::size_t i = 0; out.size() < messages; ++i) {
    const std::uint8_t note = notes[i % std::size(notes)];
    out.push_back({0x90, note, 0x40});
    if (out.size() < messages) out.push_back({0x80, note, 0x00});
  }
  return out;
}

// Saves `map` (LF between lines) as the key map vemo starts with; empty: its default map.
void SaveKeyMap(const VemoProcess& vemo, const std::string& map) {
  const std::string folder = vemo.ConfigHome() + "/vemo";
  std::filesystem::create_directories(folder);
  if (map.empty()) {
    std::filesystem::remove(folder + "/settings.json");
    return;
  }
  std::string json;
  for (char c : map) json += c == '\n' ? std::string("\\n") : std::string(1, c);
  std::ofstream(folder + "/settings.json", std::ios::binary) << R"({"format": 1, "keyMap": ")" << json << "\"}";
}

// The default map's lines, with the key timing of before it existed (keys leave as they come).
const char kUntimedDefaultMap[] =
    "@hold=0\n@gap=0\n43=a\n44=s\n45=d\n46=f\n47=g\n48=h\n49=j\n4a=k\n50=z\n51=x\n52=c\n53=c\n54=v\n"
    "55=b\n56=n\n57=m\n20=q\n21=w\n1f=e\n60=r\n63=t\n65=y\n64=u\n66=i\n61=1\n62=2\n";

// Waits until vemo listens to the sender's port: one keystroke gets through.
void WaitUntilConnected(JackMidiSender& sender, X11KeyRecorder& recorder) {
  bool connected = false;
  for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
    recorder.Clear();
    sender.Send({{0x90, 0x43, 0x40}, {0x80, 0x43, 0x00}});
    connected = recorder.WaitForKeys(2, 200ms);
  }
  if (!connected) throw std::runtime_error("no keystroke arrived: vemo did not open the port");
  recorder.Listen(200ms);
}

// The press latencies of `count` messages (note-on, note-off) sent 2 ms apart: each press
// against the note-on that made it, in order. Releases may wait for the key's hold.
std::vector<double> PressLatencies(JackMidiSender& sender, X11KeyRecorder& recorder, std::size_t count,
                                   std::size_t& lost) {
  recorder.Clear();
  const std::uint64_t firstIndex = sender.SentCount();
  sender.Send(NotePairs(count), 2ms);
  recorder.WaitForKeys(count, 15s);
  recorder.Listen(200ms);
  std::vector<double> latencies;
  std::size_t press = 0;
  for (const auto& key : recorder.Keys()) {
    if (!key.press) continue;
    const std::uint64_t index = firstIndex + 2 * press++;
    if (press > count / 2) break;
    latencies.push_back(static_cast<double>(key.monotonicNs - SteadyNs(sender.SentTime(index))) / 1e6);
  }
  lost = count / 2 - std::min(latencies.size(), count / 2);
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  // Stopped (SIGTERM, then SIGKILL) also when a step below throws.
  VemoProcess vemo(argc > 1 ? argv[1] : "build/vemo");
  try {
    JackMidiSender sender("bench-kbd");
    X11KeyRecorder recorder(nullptr, 700, 40);
    // Everything up to the paste measures the way keys went before the key timing stage.
    SaveKeyMap(vemo, kUntimedDefaultMap);

    const double mappedMs = StartVemoAndTimeMap(vemo);
    const pid_t pid = vemo.Pid();
    if (mappedMs < 0) throw std::runtime_error("vemo's window did not appear within 10 s");
    std::this_thread::sleep_for(300ms);  // let the window settle before taking the focus back
    if (!recorder.Focus()) throw std::runtime_error("the recorder window did not get the focus");

    WaitUntilConnected(sender, recorder);
    std::size_t untimedPressesLost = 0;
    const std::vector<double> untimedPresses = PressLatencies(sender, recorder, 2000, untimedPressesLost);

    // Latency: 2,000 messages 2 ms apart.
    const std::size_t latencyCount = 2000;
    recorder.Clear();
    const std::uint64_t firstIndex = sender.SentCount();
    sender.Send(NotePairs(latencyCount), 2ms);
    recorder.WaitForKeys(latencyCount, 15s);
    recorder.Listen(100ms);
    std::vector<double> latencies;
    const auto& keys = recorder.Keys();
    for (std::size_t i = 0; i < std::min(keys.size(), latencyCount); ++i) {
      const double ms = static_cast<double>(keys[i].monotonicNs - SteadyNs(sender.SentTime(firstIndex + i))) / 1e6;
      latencies.push_back(ms);
    }
    const std::size_t latencyLost = latencyCount - std::min(keys.size(), latencyCount);

    std::printf("\nvemo end-to-end (JACK dummy -S, 48 kHz, 64 frames = 1.33 ms -> vemo -> XTest -> X client)\n\n");
    std::printf("| figure | value | target |\n|---|---|---|\n");
    std::printf("| window mapped after start | %.0f ms | <= 500 ms |\n", mappedMs);
    std::printf("| latency min / median / p99 / max | %.2f / %.2f / %.2f / %.2f ms | median <= 0.95, p99 <= 2.5 |\n",
                Percentile(latencies, 0), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1));
    std::printf("| latency messages lost | %zu of %zu | 0 |\n", latencyLost, latencyCount);
    std::fflush(stdout);

    // Throughput: each rate sustained for 10 s.
    std::printf("\n| rate (msg/s) | sent | keys delivered (press/release) | lost | delivered/s | keeps up | key left down |\n|---|---|---|---|---|---|---|\n");
    int highestClean = 0;
    for (int rate : {1000, 5000, 10000, 20000, 40000}) {
      const std::size_t count = static_cast<std::size_t>(rate) * 10;
      recorder.Clear();
      const auto interval = std::chrono::microseconds(1000000 / rate);
      // Send blocks while the sender's queue is full; due times stay on the rate's grid.
      const auto messages = NotePairs(count);
      const auto begin = std::chrono::steady_clock::now();
      std::thread feeder([&] { sender.Send(messages, interval); });
      recorder.WaitForKeys(count, std::chrono::seconds(25));
      feeder.join();
      sender.WaitUntilSent(5s);
      recorder.Listen(300ms);
      const std::size_t delivered = recorder.Keys().size();
      const auto presses = static_cast<std::size_t>(std::count_if(
          recorder.Keys().begin(), recorder.Keys().end(), [](const auto& key) { return key.press; }));
      const double seconds = recorder.Keys().empty() ? 1.0
          : static_cast<double>(recorder.Keys().back().monotonicNs - SteadyNs(begin)) / 1e9;
      const bool keepsUp = delivered >= count && seconds <= 10.0 * 1.05 + 0.2;
      const bool stuck = vemo::test::AnyKeyDown();
      const std::size_t lost = count - std::min(delivered, count);
      if (lost == 0 && keepsUp && !stuck) highestClean = rate;
      std::printf("| %d | %zu | %zu (%zu/%zu) | %zu | %.0f | %s | %s |\n", rate, count, delivered, presses,
                  delivered - presses, lost,
                  static_cast<double>(delivered) / seconds, keepsUp ? "yes" : "no", stuck ? "YES" : "no");
      std::fflush(stdout);
    }
    std::printf("\nhighest rate with nothing lost: %d msg/s (target 40000)\n", highestClean);

    // Idle: 10 s without input.
    std::this_thread::sleep_for(1s);
    const ProcStats before = ReadProcStats(pid);
    std::this_thread::sleep_for(10s);
    const ProcStats after = ReadProcStats(pid);
    std::printf("\n| idle 10 s | value | target |\n|---|---|---|\n");
    std::printf("| CPU, all threads | %.2f %% | < 1 %% |\n", (after.cpuSeconds - before.cpuSeconds) * 10.0);
    // JACK calls its client once a period on a realtime thread: the busiest thread. Every
    // other thread is vemo's own and should sleep.
    std::string jackThread;
    std::uint64_t most = 0;
    for (const auto& [tid, thread] : after.threads) {
      const auto earlier = before.threads.find(tid);
      const std::uint64_t switches = thread.contextSwitches -
          (earlier == before.threads.end() ? 0 : earlier->second.contextSwitches);
      if (switches >= most) {
        most = switches;
        jackThread = tid;
      }
    }
    double otherCpu = after.cpuSeconds - before.cpuSeconds;
    std::uint64_t otherSwitches = after.contextSwitches - before.contextSwitches - most;
    if (const auto earlier = before.threads.find(jackThread); earlier != before.threads.end()) {
      otherCpu -= after.threads.at(jackThread).cpuSeconds - earlier->second.cpuSeconds;
    }
    std::printf("| wake-ups, all threads | %.0f /s | 750 /s (JACK's period callbacks) |\n",
                static_cast<double>(after.contextSwitches - before.contextSwitches) / 10.0);
    std::printf("| wake-ups, JACK's realtime thread | %.0f /s | 750 /s |\n", static_cast<double>(most) / 10.0);
    std::printf("| wake-ups, vemo's own threads | %.1f /s | 0 /s |\n", static_cast<double>(otherSwitches) / 10.0);
    std::printf("| CPU, vemo's own threads | %.2f %% | |\n", otherCpu * 10.0);
    std::printf("| own memory (RssAnon) | %.1f MB | <= 30 MB |\n", static_cast<double>(after.rssAnonKb) / 1024.0);

    // A map of 2,000,000 lines (10 MB) pasted from the clipboard into vemo's editor, three
    // times over: the memory a refused paste leaves behind would add up.
    {
      const ClipboardText clipboard(vemo::test::KeyMapOfLines(2000000));
      vemo::test::XDesktop desktop;
      const unsigned long window = desktop.WaitForTopLevel("VEMO", 5s);
      const vemo::test::ScreenRect place = desktop.RootGeometry(window);
      std::printf("\n| paste of 2,000,000 lines (10 MB) into the editor | refused, message box shown after (<= 2,000 ms) "
                  "| own memory (RssAnon) before / peak / with the message / after |\n|---|---|---|\n");
      for (int paste = 1; paste <= 3; ++paste) {
        // Into the editor; vemo may still be busy with the floods above.
        bool focused = false;
        for (int attempt = 0; attempt < 15 && !focused; ++attempt) {
          desktop.Click(place.x + 200, place.y + 300, 1);
          focused = desktop.WaitForFocus(window, 1s);
        }
        if (!focused) throw std::runtime_error("vemo's editor did not take the focus");
        const long beforeKb = ReadRssAnonKb(pid);
        // The most of its own memory vemo holds while it takes the paste, sampled every 5 ms.
        std::atomic<bool> sampling{true};
        long peakKb = 0;
        std::thread sampler([&] {
          while (sampling) {
            peakKb = std::max(peakKb, ReadRssAnonKb(pid));
            std::this_thread::sleep_for(5ms);
          }
        });
        const auto pasted = std::chrono::steady_clock::now();
        desktop.ControlChord('v');
        // The message box carries the program's name as its title.
        const unsigned long box = desktop.WaitForTopLevel("vemo", 120s);
        const double answerMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pasted).count();
        sampling = false;
        sampler.join();
        if (box == 0) throw std::runtime_error("no message box within 120 s of the paste");
        const long withMessageKb = ReadRssAnonKb(pid);
        desktop.RequestClose(box);
        desktop.WaitForMapped(box, false, 5s);
        std::this_thread::sleep_for(1s);
        const long afterKb = ReadRssAnonKb(pid);
        std::printf("| %d | %.0f ms | %.1f / %.1f / %.1f / %.1f MB |\n", paste, answerMs,
                    static_cast<double>(beforeKb) / 1024.0, static_cast<double>(peakKb) / 1024.0,
                    static_cast<double>(withMessageKb) / 1024.0, static_cast<double>(afterKb) / 1024.0);
        std::fflush(stdout);
      }
    }

    // The default map as a user gets it, with its key timing: the press path against the one
    // above, and the holds actually delivered for notes far shorter than the hold.
    vemo.Stop();
    SaveKeyMap(vemo, {});
    if (StartVemoAndTimeMap(vemo) < 0) throw std::runtime_error("vemo's window did not appear within 10 s");
    std::this_thread::sleep_for(300ms);
    if (!recorder.Focus()) throw std::runtime_error("the recorder window did not get the focus");
    WaitUntilConnected(sender, recorder);
    std::size_t timedPressesLost = 0;
    const std::vector<double> timedPresses = PressLatencies(sender, recorder, 2000, timedPressesLost);
    std::printf("\n| press latency (1,000 note-ons 4 ms apart) | min / median / p99 / max | presses lost |\n|---|---|---|\n");
    std::printf("| keys as they come (@hold=0, @gap=0) | %.2f / %.2f / %.2f / %.2f ms | %zu |\n",
                Percentile(untimedPresses, 0), Percentile(untimedPresses, 0.5), Percentile(untimedPresses, 0.99),
                Percentile(untimedPresses, 1), untimedPressesLost);
    std::printf("| default timing (hold 25 ms, gap 25 ms) | %.2f / %.2f / %.2f / %.2f ms | %zu |\n",
                Percentile(timedPresses, 0), Percentile(timedPresses, 0.5), Percentile(timedPresses, 0.99),
                Percentile(timedPresses, 1), timedPressesLost);

    // 400 notes of 1 ms, one after the other's release, over the map's keys: each key's press to its release.
    recorder.Clear();
    const auto shortNotes = NotePairs(800);
    // The recorder reads each key as it comes: the press at once, the release while it waits.
    for (std::size_t i = 0; i + 1 < shortNotes.size(); i += 2) {
      sender.SendOne(shortNotes[i]);
      recorder.WaitForKeys(i + 1, 100ms);
      std::this_thread::sleep_for(1ms);
      sender.SendOne(shortNotes[i + 1]);
      recorder.WaitForKeys(i + 2, 100ms);
      recorder.Listen(2ms);
    }
    recorder.Listen(200ms);
    std::vector<double> holds;
    std::map<std::string, std::int64_t> pressedAt;
    for (const auto& key : recorder.Keys()) {
      if (key.press) {
        pressedAt[key.name] = key.monotonicNs;
      } else if (pressedAt.count(key.name) != 0) {
        holds.push_back(static_cast<double>(key.monotonicNs - pressedAt[key.name]) / 1e6);
        pressedAt.erase(key.name);
      }
    }
    std::printf("\n| hold delivered for 1 ms notes (setting 25 ms) | min / median / p99 / max | notes |\n|---|---|---|\n");
    std::printf("| press to release at the X client | %.3f / %.3f / %.3f / %.3f ms | %zu of 400 |\n",
                Percentile(holds, 0), Percentile(holds, 0.5), Percentile(holds, 0.99), Percentile(holds, 1),
                holds.size());
    std::printf("| spread over the setting, p99 | %.3f ms | <= 1 ms |\n", Percentile(holds, 0.99) - 25.0);
    std::fflush(stdout);

    vemo.Stop();
  } catch (const std::exception& error) {
    vemo.Stop();
    std::fprintf(stderr, "vemo_e2e_bench: %s\nvemo's output:\n%s", error.what(), vemo.Log().c_str());
    return 1;
  }
  return 0;
}
