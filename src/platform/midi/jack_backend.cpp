// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/jack_backend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/midi_message.h"

namespace vemo {

namespace {

constexpr char kInputPortName[] = "midi_in";
constexpr char kOwnPortName[] = "in";
// A live server calls a new client within a period or two (1.3 ms at 64 frames).
constexpr auto kFirstCycleTimeout = std::chrono::milliseconds(2000);
constexpr int kConnectAttempts = 2;
constexpr char kNotRunning[] = "JACK 未运行：启动 JACK 服务后，vemo 会自动连接";
constexpr char kNotCalled[] = "JACK 没有运行 vemo 的客户端：请重新启动 JACK 服务";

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

// libjack's callbacks, with the exact signatures it expects.
struct JackCallbacks {
  // JACK's realtime thread: no lock, no allocation.
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    self->cycles_.fetch_add(1, std::memory_order_relaxed);
    // The clock runs every period, so that it counts across periods without input.
    const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
    if (self->clockReset_.load(std::memory_order_acquire)) {
      self->clockReset_.store(false, std::memory_order_relaxed);
      self->framesSinceOpen_ = 0;
    } else {
      self->framesSinceOpen_ += cycleStart - self->previousCycleStart_;  // 32-bit wrap-safe
    }
    self->previousCycleStart_ = cycleStart;

    if (!self->gate_.TryEnter()) return 0;
    // Stays as it is while we are inside: it is set before the gate opens and cleared only
    // after the gate has shut.
    jack_port_t* port = self->reading_.load(std::memory_order_acquire);
    void* buffer = port != nullptr ? jack_port_get_buffer(port, frames) : nullptr;
    const std::uint32_t count = buffer != nullptr ? jack_midi_get_event_count(buffer) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
      const auto frame = static_cast<double>(self->framesSinceOpen_ + event.time);
      // Milliseconds wrap after 49 days, like the multimedia API's.
      const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame * self->msPerFrame_));
      // One message per event is JACK's rule, but a sender may pack several into one.
      midi::ForEachMessage(event.buffer, event.size, [&](const std::uint8_t* bytes, std::size_t size) {
        self->sink_->OnMidiMessage(bytes, size, ms);
      });
    }
    self->gate_.Leave();
    return 0;
  }

  // JACK's notification thread.
  static void PortRegistered(jack_port_id_t id, int registered, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    jack_port_t* port = jack_port_by_id(self->client_, id);
    if (port != nullptr && jack_port_is_mine(self->client_, port)) return;
    if (port != nullptr) self->NoteRegistration(jack_port_name(port), registered != 0);
    self->sink_->OnPortsChanged();
  }

  static void PortRenamed(jack_port_id_t, const char*, const char*, void* arg) {
    static_cast<JackBackend*>(arg)->sink_->OnPortsChanged();
  }

  // A thread of libjack's; the client must not be used any more (only closed).
  static void ServerGone(jack_status_t, const char*, void* arg) {
    auto* self = static_cast<JackBackend*>(arg);
    self->lost_.store(true, std::memory_order_release);
    self->sink_->OnServiceLost();
  }
};

JackBackend::JackBackend(std::string clientName) : clientName_(std::move(clientName)) {}

JackBackend::~JackBackend() { Disconnect(); }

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
  jack_status_t status{};
  client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) {
    reason_ = (status & JackServerFailed) != 0
                  ? std::string(kNotRunning)
                  : "JACK 拒绝了 vemo 的客户端：请重新启动 JACK 服务（status " + std::to_string(status) + "）";
    return false;
  }
  lost_.store(false, std::memory_order_relaxed);
  cycles_.store(0, std::memory_order_relaxed);
  input_ = jack_port_register(client_, kInputPortName, JACK_DEFAULT_MIDI_TYPE,
                              JackPortIsInput | JackPortIsTerminal, 0);
  if (input_ == nullptr) {
    reason_ = "JACK 拒绝了 vemo 的 MIDI 输入端口：请重新启动 JACK 服务";
    Disconnect();
    return false;
  }
  // Without it vemo simply offers no port of its own.
  own_ = jack_port_register(client_, kOwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
  jack_set_process_callback(client_, JackCallbacks::Process, this);
  jack_set_port_registration_callback(client_, JackCallbacks::PortRegistered, this);
  jack_set_port_rename_callback(client_, JackCallbacks::PortRenamed, this);
  jack_on_info_shutdown(client_, JackCallbacks::ServerGone, this);
  if (jack_activate(client_) != 0) {
    reason_ = "JACK 拒绝运行 vemo 的客户端：请重新启动 JACK 服务";
    Disconnect();
    return false;
  }
  // Count on the client only once the server calls it (see the header).
  const auto deadline = std::chrono::steady_clock::now() + kFirstCycleTimeout;
  while (cycles_.load(std::memory_order_relaxed) == 0) {
    if (lost_.load(std::memory_order_acquire) || std::chrono::steady_clock::now() > deadline) {
      reason_ = kNotCalled;
      Disconnect();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reason_.clear();
  return true;
}

void JackBackend::Disconnect() {
  {
    const std::lock_guard<std::mutex> lock(vanishedMutex_);
    vanished_.clear();
  }
  gate_.Shut();
  reading_.store(nullptr, std::memory_order_release);
  if (client_ != nullptr) {
    jack_client_close(client_);  // also for a dead server: frees the client's resources
    client_ = nullptr;
    input_ = nullptr;
    own_ = nullptr;
  }
  openSource_.clear();
}

std::vector<std::string> JackBackend::ListPorts() {
  std::vector<std::string> names;
  if (!Available()) return names;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (ports == nullptr) return names;
  const std::lock_guard<std::mutex> lock(vanishedMutex_);
  std::vector<std::string> stillListed;
  for (const char** name = ports; *name != nullptr; ++name) {
    if (std::find(vanished_.begin(), vanished_.end(), *name) != vanished_.end()) {
      stillListed.emplace_back(*name);
      continue;
    }
    names.emplace_back(*name);
  }
  jack_free(static_cast<void*>(ports));
  vanished_ = std::move(stillListed);  // the server's listing has caught up with the others
  return names;
}

void JackBackend::NoteRegistration(const char* portName, bool registered) {
  const std::lock_guard<std::mutex> lock(vanishedMutex_);
  const auto found = std::find(vanished_.begin(), vanished_.end(), portName);
  if (registered && found != vanished_.end()) vanished_.erase(found);
  if (!registered && found == vanished_.end()) vanished_.emplace_back(portName);
}

bool JackBackend::Open(const std::string& portName, std::string& error) {
  if (!Close(error)) return false;
  if (!Available()) {
    error = reason_;
    return false;
  }
  if (!IsMidiOutput(jack_port_by_name(client_, portName.c_str()))) {
    error = "端口已不在：请重新连接设备，或在列表中选择其他端口";
    return false;
  }
  const int result = jack_connect(client_, portName.c_str(), jack_port_name(input_));
  if (result != 0 && result != EEXIST) {
    error = "JACK 无法连接它：请在列表中再选一次，或重新启动 JACK 服务";
    return false;
  }
  openSource_ = portName;
  StartReading(input_);
  return true;
}

std::string JackBackend::OwnPortName() {
  if (!Available() || own_ == nullptr) return {};
  return jack_port_name(own_);
}

bool JackBackend::OpenOwnPort(std::string& error) {
  if (!Close(error)) return false;
  if (!Available()) {
    error = reason_;
    return false;
  }
  if (own_ == nullptr) {
    error = "JACK 拒绝了 vemo 自己的 MIDI 端口：请重新启动 JACK 服务";
    return false;
  }
  StartReading(own_);
  return true;
}

void JackBackend::StartReading(jack_port_t* port) {
  msPerFrame_ = 1000.0 / static_cast<double>(jack_get_sample_rate(client_));
  clockReset_.store(true, std::memory_order_release);  // time stamps count from the next period
  reading_.store(port, std::memory_order_release);
  gate_.Open();
}

bool JackBackend::Close(std::string& /*error*/) {
  gate_.Shut();
  reading_.store(nullptr, std::memory_order_release);
  // Everything connected to our port, including connections made by a patchbay. A failure
  // here only means the server has gone, which the shutdown callback reports.
  if (Usable() && !openSource_.empty()) jack_port_disconnect(client_, input_);
  openSource_.clear();
  return true;
}

}  // namespace vemo
