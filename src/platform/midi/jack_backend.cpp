// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/jack_backend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/midi_message.h"
#include "platform/midi/bridged_port.h"
#include "platform/midi/callback_gate.h"
#include "platform/midi/loopback_port.h"

namespace vemo {

namespace {

constexpr char kInputPortName[] = "midi_in";
constexpr char kOwnPortName[] = "in";
// A live server calls a new client within a period or two (1.3 ms at 64 frames).
constexpr auto kFirstCycleTimeout = std::chrono::milliseconds(2000);
// A live server answers a request within milliseconds, also on a busy machine.
constexpr auto kReplyBound = std::chrono::milliseconds(2000);
constexpr int kConnectAttempts = 2;
constexpr char kNotRunning[] = "JACK 未运行：启动 JACK 服务后，vemo 会自动连接";
constexpr char kNotCalled[] = "JACK 没有运行 vemo 的客户端：请重新启动 JACK 服务";
constexpr char kHangs[] = "JACK 服务没有响应：它恢复后，vemo 会自动重新连接；否则请重新启动 JACK 服务";

void Discard(const char*) {}

// libjack writes a few lines to stderr at every attempt to reach a server that is not
// there, which we make on purpose after a server has gone. The user learns why JACK is
// unavailable from UnavailableReason() instead. (Process-wide: the handlers are global.)
void SilenceLibjack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(Discard);
    jack_set_info_function(Discard);
  });
}

bool IsMidiOutput(jack_port_t* port) {
  return port != nullptr && (jack_port_flags(port) & JackPortIsOutput) != 0 &&
         std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0;
}

}  // namespace

// What libjack's threads reach through one client's callbacks. Each client has its own, so
// that a client left to a hung server never touches its successor's ports, and so that it
// can outlive the backend when the server never answers again.
struct JackClientLink {
  jack_client_t* client = nullptr;  // set by the request that opens it, before activation
  jack_port_t* input = nullptr;     // connected by us to the chosen source
  jack_port_t* own = nullptr;       // connected to by others; null if JACK refused it
  MidiBackendSink* sink = nullptr;
  // Open while the sink may hear from this client of ports and of the server's end.
  CallbackGate notices;
  // Open while a port is read. `reading` is set before it opens and cleared after it shuts.
  CallbackGate delivery;
  std::atomic<jack_port_t*> reading{nullptr};
  std::atomic<bool> lost{false};
  std::atomic<std::uint64_t> cycles{0};
  // The time stamps' clock. msPerFrame is written by Open before clockReset publishes it;
  // the other two belong to the process callback.
  std::atomic<bool> clockReset{false};
  double msPerFrame = 0.0;
  std::uint64_t framesSinceOpen = 0;
  std::uint32_t previousCycleStart = 0;

  // Ports unregistered that jack_get_ports may still list: the server tells its clients
  // before its listing changes, so a port that has just gone is left out by name until the
  // listing drops it too (or it is registered again).
  std::mutex vanishedMutex;
  std::vector<std::string> vanished;

  void NoteRegistration(const char* portName, bool registered) {
    const std::lock_guard<std::mutex> lock(vanishedMutex);
    const auto found = std::find(vanished.begin(), vanished.end(), portName);
    if (registered && found != vanished.end()) vanished.erase(found);
    if (!registered && found == vanished.end()) vanished.emplace_back(portName);
  }
};

namespace {

// libjack's callbacks, with the exact signatures it expects.

// JACK's realtime thread: no lock, no allocation.
int Process(jack_nframes_t frames, void* arg) {
  auto* link = static_cast<JackClientLink*>(arg);
  link->cycles.fetch_add(1, std::memory_order_relaxed);
  // The clock runs every period, so that it counts across periods without input.
  const jack_nframes_t cycleStart = jack_last_frame_time(link->client);
  if (link->clockReset.load(std::memory_order_acquire)) {
    link->clockReset.store(false, std::memory_order_relaxed);
    link->framesSinceOpen = 0;
  } else {
    link->framesSinceOpen += cycleStart - link->previousCycleStart;  // 32-bit wrap-safe
  }
  link->previousCycleStart = cycleStart;

  if (!link->delivery.TryEnter()) return 0;
  // Stays as it is while we are inside: it is set before the gate opens and cleared only
  // after the gate has shut.
  jack_port_t* port = link->reading.load(std::memory_order_acquire);
  void* buffer = port != nullptr ? jack_port_get_buffer(port, frames) : nullptr;
  const std::uint32_t count = buffer != nullptr ? jack_midi_get_event_count(buffer) : 0;
  // A program connected itself to the chosen source's port: until the opening thread has
  // undone that (moments later), only what lets go of a key gets through.
  const bool strangers = port == link->input && jack_port_connected(port) > 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    const auto frame = static_cast<double>(link->framesSinceOpen + event.time);
    // Milliseconds wrap after 49 days, like the multimedia API's.
    const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame * link->msPerFrame));
    // One message per event is JACK's rule, but a sender may pack several into one.
    midi::ForEachMessage(event.buffer, event.size, [&](const std::uint8_t* bytes, std::size_t size) {
      const midi::ShortMessage message = midi::ShortMessage::Read(bytes, size);
      if (strangers && !midi::IsRelease(message) && !midi::IsControllerRelease(message)) return;
      link->sink->OnMidiMessage(bytes, size, ms);
    });
  }
  link->delivery.Leave();
  return 0;
}

// JACK's notification thread.
void PortRegistered(jack_port_id_t id, int registered, void* arg) {
  auto* link = static_cast<JackClientLink*>(arg);
  if (!link->notices.TryEnter()) return;
  jack_port_t* port = jack_port_by_id(link->client, id);
  if (port == nullptr || !jack_port_is_mine(link->client, port)) {
    if (port != nullptr) link->NoteRegistration(jack_port_name(port), registered != 0);
    link->sink->OnPortsChanged();
  }
  link->notices.Leave();
}

void PortConnected(jack_port_id_t a, jack_port_id_t b, int connected, void* arg) {
  auto* link = static_cast<JackClientLink*>(arg);
  if (connected == 0 || !link->notices.TryEnter()) return;
  // The opening thread looks then (JackBackend::OpenPortIntact).
  if (jack_port_by_id(link->client, a) == link->input || jack_port_by_id(link->client, b) == link->input) {
    link->sink->OnPortsChanged();
  }
  link->notices.Leave();
}

void PortRenamed(jack_port_id_t, const char*, const char*, void* arg) {
  auto* link = static_cast<JackClientLink*>(arg);
  if (!link->notices.TryEnter()) return;
  link->sink->OnPortsChanged();
  link->notices.Leave();
}

// A thread of libjack's; the client must not be used any more (only closed).
void ServerGone(jack_status_t, const char*, void* arg) {
  auto* link = static_cast<JackClientLink*>(arg);
  if (link->lost.exchange(true, std::memory_order_acq_rel)) return;
  if (!link->notices.TryEnter()) return;
  link->sink->OnServiceLost();
  link->notices.Leave();
}

// A request: opens, sets up and activates a client. Empty when it worked, else why not (and
// the client is closed again).
std::string OpenClient(JackClientLink& link, const std::string& name) {
  jack_status_t status{};
  link.client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (link.client == nullptr) {
    return (status & JackServerFailed) != 0
               ? std::string(kNotRunning)
               : "JACK 拒绝了 vemo 的客户端：请重新启动 JACK 服务（status " + std::to_string(status) + "）";
  }
  link.input = jack_port_register(link.client, kInputPortName, JACK_DEFAULT_MIDI_TYPE,
                                  JackPortIsInput | JackPortIsTerminal, 0);
  if (link.input == nullptr) {
    jack_client_close(link.client);
    return "JACK 拒绝了 vemo 的 MIDI 输入端口：请重新启动 JACK 服务";
  }
  // Without it vemo simply offers no port of its own.
  link.own = jack_port_register(link.client, kOwnPortName, JACK_DEFAULT_MIDI_TYPE,
                                JackPortIsInput | JackPortIsTerminal, 0);
  jack_set_process_callback(link.client, Process, &link);
  jack_set_port_registration_callback(link.client, PortRegistered, &link);
  jack_set_port_rename_callback(link.client, PortRenamed, &link);
  jack_set_port_connect_callback(link.client, PortConnected, &link);
  jack_on_info_shutdown(link.client, ServerGone, &link);
  if (jack_activate(link.client) != 0) {
    jack_client_close(link.client);
    return "JACK 拒绝运行 vemo 的客户端：请重新启动 JACK 服务";
  }
  return {};
}

}  // namespace

JackBackend::JackBackend(std::string clientName) : clientName_(std::move(clientName)), requests_(kReplyBound) {}

JackBackend::~JackBackend() { Disconnect(); }

bool JackBackend::Usable() const { return link_ != nullptr && !link_->lost.load(std::memory_order_acquire); }

bool JackBackend::Available() {
  if (Usable()) return true;
  Disconnect();  // a client whose server has gone; never two clients at once
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (Connect()) return true;
    if (reason_ != kNotCalled) break;  // only a client that was not called is worth a retry
  }
  return false;
}

bool JackBackend::Connect() {
  SilenceLibjack();
  if (requests_.Hung()) {  // the last client's requests are still waiting for the server
    reason_ = kHangs;
    return false;
  }
  auto link = std::make_shared<JackClientLink>();
  link->sink = sink_;
  auto failure = std::make_shared<std::string>();
  if (!requests_.Run([link, failure, name = clientName_] { *failure = OpenClient(*link, name); })) {
    // Whatever the open makes of it when the server answers is closed straight after.
    requests_.Post([link, failure] {
      if (failure->empty() && link->client != nullptr) jack_client_close(link->client);
    });
    reason_ = kHangs;
    return false;
  }
  if (!failure->empty()) {
    reason_ = *failure;
    return false;
  }
  link_ = std::move(link);
  // Count on the client only once the server calls it (see the header).
  const auto deadline = std::chrono::steady_clock::now() + kFirstCycleTimeout;
  while (link_->cycles.load(std::memory_order_relaxed) == 0) {
    if (link_->lost.load(std::memory_order_acquire) || std::chrono::steady_clock::now() > deadline) {
      reason_ = kNotCalled;
      Disconnect();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  link_->notices.Open();
  reason_.clear();
  return true;
}

void JackBackend::Disconnect() {
  openSource_.clear();
  if (link_ == nullptr) return;
  const std::shared_ptr<JackClientLink> link = std::move(link_);
  link->delivery.Shut();
  link->reading.store(nullptr, std::memory_order_release);
  link->notices.Shut();  // from now on nothing of this client reaches the sink
  // Also for a dead server: it frees the client's resources. A hung server gets it queued
  // behind what already waits for it, and nobody waits.
  const bool hung = requests_.Hung();
  requests_.Post([link] { jack_client_close(link->client); });
  if (!hung && !requests_.WaitUntilDone()) reason_ = kHangs;
}

void JackBackend::ServerHangs() {
  reason_ = kHangs;
  if (link_ == nullptr || link_->lost.exchange(true, std::memory_order_acq_rel)) return;
  // As if it had shut down: the port is closed, and the server looked for until it answers.
  sink_->OnServiceLost();
}

std::vector<std::string> JackBackend::ListPorts() {
  std::vector<std::string> names;
  if (!Available()) return names;
  const char** ports = jack_get_ports(link_->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (ports == nullptr) return names;
  const std::lock_guard<std::mutex> lock(link_->vanishedMutex);
  std::vector<std::string> stillListed;
  for (const char** name = ports; *name != nullptr; ++name) {
    if (std::find(link_->vanished.begin(), link_->vanished.end(), *name) != link_->vanished.end()) {
      stillListed.emplace_back(*name);
      continue;
    }
    names.emplace_back(*name);
  }
  jack_free(static_cast<void*>(ports));
  link_->vanished = std::move(stillListed);  // the server's listing has caught up with the others
  return names;
}

Result JackBackend::Open(const std::string& portName) {
  if (Result closed = Close(); !closed) return closed;
  if (!Available()) {
    return Result::Failure(reason_);
  }
  if (!IsMidiOutput(jack_port_by_name(link_->client, portName.c_str()))) {
    return Result::Failure("端口已不在：请重新连接设备，或在列表中选择其他端口");
  }
  auto result = std::make_shared<int>(0);
  if (!requests_.Run([link = link_, result, portName] {
        *result = jack_connect(link->client, portName.c_str(), jack_port_name(link->input));
      })) {
    ServerHangs();
    return Result::Failure(reason_);
  }
  if (*result != 0 && *result != EEXIST) {
    return Result::Failure("JACK 无法连接它：请在列表中再选一次，或重新启动 JACK 服务");
  }
  openSource_ = portName;
  UndoOthersConnections();  // made while the port was not read
  StartReading(link_->input);
  return {};
}

bool JackBackend::OpenPortIntact() {
  UndoOthersConnections();
  return true;
}

void JackBackend::UndoOthersConnections() {
  if (!Usable()) return;
  const char** connections = jack_port_get_all_connections(link_->client, link_->input);
  if (connections == nullptr) return;
  for (const char** other = connections; *other != nullptr; ++other) {
    if (*other == openSource_) continue;
    requests_.Post([link = link_, other = std::string(*other)] {
      jack_disconnect(link->client, other.c_str(), jack_port_name(link->input));
    });
    if (notice_.empty()) notice_ = "已断开 " + std::string(*other) + " 自行接入 vemo 的连接：要用它，请在列表中选择它";
  }
  jack_free(static_cast<void*>(connections));
}

std::string JackBackend::TakeNotice() { return std::exchange(notice_, std::string()); }

bool JackBackend::IsLoopback(const std::string& portName) const { return NamesAlsaLoopback(portName); }

MidiBackend::Original JackBackend::OriginalOf(const std::string& portName) const {
  std::string alsaPort = AlsaPortCopiedBy(portName);
  if (alsaPort.empty()) return {};
  return {"ALSA", std::move(alsaPort)};
}

bool JackBackend::Rest() {
  if (link_ != nullptr && link_->reading.load(std::memory_order_acquire) != nullptr) return false;
  Disconnect();
  return true;
}

std::string JackBackend::OwnPortName() {
  if (!Available() || link_->own == nullptr) return {};
  return jack_port_name(link_->own);
}

Result JackBackend::OpenOwnPort() {
  if (Result closed = Close(); !closed) return closed;
  if (!Available()) {
    return Result::Failure(reason_);
  }
  if (link_->own == nullptr) {
    return Result::Failure("JACK 拒绝了 vemo 自己的 MIDI 端口：请重新启动 JACK 服务");
  }
  StartReading(link_->own);
  return {};
}

void JackBackend::StartReading(jack_port_t* port) {
  link_->msPerFrame = 1000.0 / static_cast<double>(jack_get_sample_rate(link_->client));
  link_->clockReset.store(true, std::memory_order_release);  // time stamps count from the next period
  link_->reading.store(port, std::memory_order_release);
  link_->delivery.Open();
}

Result JackBackend::Close() {
  if (link_ != nullptr) {
    link_->delivery.Shut();
    link_->reading.store(nullptr, std::memory_order_release);
  }
  // Everything connected to our port, including connections made by a patchbay. Not waited
  // for: a failure only means the server has gone, which the shutdown callback reports, and
  // a server that hangs must hold up neither a switch nor the end.
  if (Usable() && !openSource_.empty()) {
    requests_.Post([link = link_] { jack_port_disconnect(link->client, link->input); });
  }
  openSource_.clear();
  return {};
}

}  // namespace vemo
