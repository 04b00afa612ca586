// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/alsa_backend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "core/midi_message.h"
#include "platform/midi/loopback_port.h"

namespace vemo {

namespace {
// Fixed port numbers: the own port is 0, the port "aconnect SOURCE vemo" connects to.
constexpr int kOwnPort = 0;
constexpr int kInputPort = 1;
constexpr int kAnnouncePort = 2;
// The most events the kernel keeps for us before it drops input (its limit).
constexpr int kInputPool = 2000;

std::string DeviceProblem(const std::string& device) {
  if (access(device.c_str(), F_OK) != 0) {
    return "ALSA MIDI 不可用：没有音序器设备，请加载 snd-seq 内核模块（sudo modprobe snd-seq）";
  }
  if (access(device.c_str(), R_OK | W_OK) != 0) {
    return "ALSA MIDI 不可用：无权访问 " + device + "，请把用户加入 audio 组后重新登录";
  }
  return {};
}

std::int32_t Address(int client, int port) { return client << 8 | port; }

bool PortCreated(snd_seq_t* seq, int number, const char* name, unsigned capabilities, unsigned type) {
  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, name);
  snd_seq_port_info_set_capability(info, capabilities);
  snd_seq_port_info_set_type(info, type);
  snd_seq_port_info_set_port(info, number);
  snd_seq_port_info_set_port_specified(info, 1);
  return snd_seq_create_port(seq, info) >= 0;
}
}  // namespace

AlsaBackend::AlsaBackend(std::string sequencerDevice) : sequencerDevice_(std::move(sequencerDevice)) {}

AlsaBackend::~AlsaBackend() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (seq_ != nullptr) snd_seq_close(seq_);
  if (decoder_ != nullptr) snd_midi_event_free(decoder_);
  if (stopFd_ >= 0) close(stopFd_);
}

bool AlsaBackend::Available() {
  if (seq_ != nullptr) return true;
  if (std::string problem = DeviceProblem(sequencerDevice_); !problem.empty()) {
    reason_ = std::move(problem);
    return false;
  }
  return Connect();
}

bool AlsaBackend::Connect() {
  // Read-only: we never send, we only let sources send to our ports.
  int result = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
  if (result < 0) {
    seq_ = nullptr;
    reason_ = std::string("ALSA MIDI 不可用：无法打开音序器，请确认 ALSA 正常后重新启动 vemo（") + snd_strerror(result) + "）";
    return false;
  }
  snd_seq_set_client_name(seq_, kClientName);
  snd_seq_set_client_pool_input(seq_, kInputPool);
  // Room for the largest event the kernel can queue for us (its cells are event-sized): an
  // event larger than the buffer could never be read and would hold up all input behind it.
  snd_seq_set_input_buffer_size(seq_, (kInputPool + 1) * sizeof(snd_seq_event_t));
  // No event filter: the kernel's virtual raw MIDI devices stop passing on input when a
  // subscriber filters an event out (their dispatch fails), so clock bytes are taken and
  // dropped here instead.
  // Private ports: writable (the kernel delivers only to writable ports) but no one else may
  // subscribe or connect them (no SUBS_WRITE, NO_EXPORT).
  constexpr unsigned kPrivate = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT;
  const bool made = PortCreated(seq_, kInputPort, kInputPortName, kPrivate, SND_SEQ_PORT_TYPE_APPLICATION) &&
                    PortCreated(seq_, kAnnouncePort, kAnnouncePortName, kPrivate, SND_SEQ_PORT_TYPE_APPLICATION);
  if (made) {
    result = snd_seq_connect_from(seq_, kAnnouncePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
  }
  if (made && result >= 0 && decoder_ == nullptr) result = snd_midi_event_new(256, &decoder_);
  if (stopFd_ < 0) stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!made || result < 0 || stopFd_ < 0) {
    reason_ = std::string("ALSA MIDI 不可用：请重新启动 vemo（") +
              (made && result < 0 ? snd_strerror(result) : "音序器拒绝了 vemo 的端口") + "）";
    snd_seq_close(seq_);
    seq_ = nullptr;
    return false;
  }
  snd_midi_event_no_status(decoder_, 1);  // every message with its status byte
  client_ = snd_seq_client_id(seq_);
  reason_.clear();
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The user a sequencer client's process runs as, from /proc/PID/status (its real and effective
// ids, also for a process that made itself undumpable, whose /proc entries belong to root);
// nullopt when it cannot be found out or the two differ.
std::optional<uid_t> UserOfProcess(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    long real = -1, effective = -1;
    if (!(ids >> real >> effective) || real < 0 || real != effective) return std::nullopt;
    return static_cast<uid_t>(real);
  }
  return std::nullopt;
}

std::vector<AlsaBackend::Source> AlsaBackend::Sources() const {
  std::vector<Source> sources;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq_, client) >= 0) {
    const int number = snd_seq_client_info_get_client(client);
    if (number == SND_SEQ_CLIENT_SYSTEM || number == client_) continue;
    // The kernel says who made the client; the sender cannot choose it.
    std::string owner;
    bool foreign = false;
    if (snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT) {
      const int card = snd_seq_client_info_get_card(client);
      owner = card >= 0 ? "card " + std::to_string(card) : "kernel";
    } else if (const std::optional<uid_t> user = UserOfProcess(snd_seq_client_info_get_pid(client))) {
      owner = "user " + std::to_string(*user);
      foreign = *user != getuid();
    } else {
      owner = "user ?";
      foreign = true;
    }
    snd_seq_port_info_set_client(port, number);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq_, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned type = snd_seq_port_info_get_type(port);
      constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
      constexpr unsigned kMidi =
          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
      if ((caps & kReadable) != kReadable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0 || (type & kMidi) == 0) {
        continue;
      }
      std::string name = snd_seq_port_info_get_name(port);
      if (name.empty()) name = snd_seq_client_info_get_name(client);
      sources.push_back({std::move(name), number, snd_seq_port_info_get_port(port), owner, foreign});
    }
  }
  // Names that several ports share get " (2)", " (3)", ...: the user's own and the devices'
  // first, so that another user's port never moves them to another name.
  std::map<std::string, int> seen;
  for (const bool others : {false, true}) {
    for (Source& source : sources) {
      if (source.foreign != others) continue;
      const int count = ++seen[source.name];
      if (count > 1) source.name += " (" + std::to_string(count) + ")";
    }
  }
  return sources;
}

const AlsaBackend::Source* AlsaBackend::Listed(const std::string& portName) const {
  const auto found =
      std::find_if(listed_.begin(), listed_.end(), [&](const Source& s) { return s.name == portName; });
  return found == listed_.end() ? nullptr : &*found;
}

std::string AlsaBackend::OwnerOf(const std::string& portName) const {
  const Source* source = Listed(portName);
  return source != nullptr ? source->owner : std::string();
}

bool AlsaBackend::OfAnotherUser(const std::string& portName) const {
  const Source* source = Listed(portName);
  return source != nullptr && source->foreign;
}

bool AlsaBackend::IsLoopback(const std::string& portName) const { return NamesAlsaLoopback(portName); }

std::vector<std::string> AlsaBackend::ListPorts() {
  std::vector<std::string> names;
  listed_.clear();
  if (!Available()) return names;
  listed_ = Sources();
  for (const Source& source : listed_) names.push_back(source.name);
  return names;
}

void AlsaBackend::SetSysexBuffers(std::size_t size, std::size_t /*count*/) { sysexLimit_ = size; }

void AlsaBackend::StartDelivery(std::int32_t accepted) {
  origin_ = std::chrono::steady_clock::now();
  sysex_.assign(sysexLimit_ + 1, 0);
  sysexLength_ = 0;
  inSysex_ = false;
  std::memset(held_, 0, sizeof held_);
  std::memset(heldControllers_, 0, sizeof heldControllers_);
  accepted_.store(accepted, std::memory_order_release);
  gate_.Open();
}

Result AlsaBackend::Open(const std::string& portName) { return Open(portName, nullptr); }

Result AlsaBackend::OpenOwned(const std::string& portName, const std::string& owner) {
  return Open(portName, &owner);
}

Result AlsaBackend::Open(const std::string& portName, const std::string* owner) {
  if (Result closed = Close(); !closed) return closed;
  if (!Available()) {
    return Result::Failure(reason_);
  }
  // The name (and owner) lead to the address the port has now. Without an owner, a port of
  // another user is not taken by its name alone.
  const auto sources = Sources();
  const auto found = std::find_if(sources.begin(), sources.end(), [&](const Source& s) {
    return s.name == portName && (owner != nullptr ? s.owner == *owner : !s.foreign);
  });
  if (found == sources.end()) {
    return Result::Failure("端口已不在：请重新连接设备，或在列表中选择其他端口");
  }
  source_ = *found;
  StartDelivery(Address(source_.client, source_.port));
  const int result = snd_seq_connect_from(seq_, kInputPort, source_.client, source_.port);
  if (result < 0) {
    gate_.Shut();
    accepted_.store(kNone, std::memory_order_release);
    return Result::Failure("无法打开端口“" + portName + "”：请重新连接设备，或在列表中选择其他端口（" +
                           snd_strerror(result) + "）");
  }
  sourceConnected_ = true;
  return {};
}

std::string AlsaBackend::OwnPortName() {
  if (!Available()) return {};
  return std::string(kClientName) + ":" + kOwnPortName;
}

Result AlsaBackend::OpenOwnPort() {
  if (Result closed = Close(); !closed) return closed;
  if (!Available()) {
    return Result::Failure(reason_);
  }
  if (!ownPortMade_) {
    // Its purpose is that others connect to it.
    if (!PortCreated(seq_, kOwnPort, kOwnPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION)) {
      return Result::Failure("无法提供 vemo 自己的 MIDI 端口：请重新启动 vemo");
    }
    ownPortMade_ = true;
  }
  StartDelivery(kOwnChosen);
  return {};
}

Result AlsaBackend::Close() {
  gate_.Shut();
  accepted_.store(kNone, std::memory_order_release);
  if (!sourceConnected_) return {};
  sourceConnected_ = false;
  const int result = snd_seq_disconnect_from(seq_, kInputPort, source_.client, source_.port);
  // A source that went away took its connection with it.
  if (result < 0 && result != -ENOENT && result != -EINVAL && result != -ENXIO) {
    return Result::Failure("无法关闭 MIDI 端口：请重新启动 vemo（" + std::string(snd_strerror(result)) + "）");
  }
  return {};
}

bool AlsaBackend::OpenPortIntact() {
  if (!sourceConnected_) return true;  // vemo's own port, or nothing open
  if (accepted_.load(std::memory_order_acquire) != Address(source_.client, source_.port)) return false;
  const auto sources = Sources();
  const auto found = std::find_if(sources.begin(), sources.end(), [&](const Source& s) {
    return s.name == source_.name && s.owner == source_.owner;
  });
  if (found == sources.end() || found->client != source_.client || found->port != source_.port) return false;
  // A port made again at the same address has none of the old one's connections.
  snd_seq_port_subscribe_t* subscription = nullptr;
  snd_seq_port_subscribe_alloca(&subscription);
  const snd_seq_addr_t sender{static_cast<unsigned char>(source_.client), static_cast<unsigned char>(source_.port)};
  const snd_seq_addr_t dest{static_cast<unsigned char>(client_), static_cast<unsigned char>(kInputPort)};
  snd_seq_port_subscribe_set_sender(subscription, &sender);
  snd_seq_port_subscribe_set_dest(subscription, &dest);
  return snd_seq_get_port_subscription(seq_, subscription) >= 0;
}

// --- the reading thread ---

void AlsaBackend::Run() {
  const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
  if (count <= 0) return;
  std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
  snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
  fds.back() = pollfd{stopFd_, POLLIN, 0};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds.back().revents & POLLIN) != 0) return;
    bool portsChanged = false;
    for (;;) {
      snd_seq_event_t* event = nullptr;
      const int result = snd_seq_event_input(seq_, &event);
      if (result == -ENOSPC) {
        // The kernel dropped input that we read too slowly; releases may be among it.
        if (gate_.TryEnter()) {
          ReleaseHeld();
          inSysex_ = false;
          gate_.Leave();
        }
        portsChanged = true;  // announcements may be lost too
        continue;
      }
      if (result < 0 || event == nullptr) break;
      if (event->dest.port == kAnnouncePort) {
        HandleAnnouncement(*event, portsChanged);
        continue;
      }
      if (!gate_.TryEnter()) continue;
      const std::int32_t accepted = accepted_.load(std::memory_order_acquire);
      const bool fromChosen = event->dest.port == kInputPort && accepted >= 0 &&
                              Address(event->source.client, event->source.port) == accepted;
      const bool toOwnChosen = event->dest.port == kOwnPort && accepted == kOwnChosen;
      if (fromChosen || toOwnChosen) Handle(*event);
      gate_.Leave();
    }
    if (portsChanged && sink_ != nullptr) sink_->OnPortsChanged();
  }
}

void AlsaBackend::HandleAnnouncement(const snd_seq_event_t& event, bool& portsChanged) {
  if (event.source.client != SND_SEQ_CLIENT_SYSTEM || event.source.port != SND_SEQ_PORT_SYSTEM_ANNOUNCE) return;
  if (event.type == SND_SEQ_EVENT_PORT_UNSUBSCRIBED) {
    // The source's owner may cut our connection: the open port then hears nothing.
    if (event.data.connect.dest.client == client_ && event.data.connect.dest.port == kInputPort) portsChanged = true;
    return;
  }
  if (event.type < SND_SEQ_EVENT_CLIENT_START || event.type > SND_SEQ_EVENT_PORT_CHANGE) return;
  if (event.data.addr.client == client_) return;
  portsChanged = true;
  // The source's port (or its client) is gone: its address may be given to another.
  std::int32_t accepted = accepted_.load(std::memory_order_acquire);
  const bool sourceGone =
      accepted >= 0 && ((event.type == SND_SEQ_EVENT_PORT_EXIT &&
                         Address(event.data.addr.client, event.data.addr.port) == accepted) ||
                        (event.type == SND_SEQ_EVENT_CLIENT_EXIT && event.data.addr.client == accepted >> 8));
  if (sourceGone) accepted_.compare_exchange_strong(accepted, kNone, std::memory_order_acq_rel);
}

void AlsaBackend::Handle(const snd_seq_event_t& event) {
  if (event.type == SND_SEQ_EVENT_SYSEX) {
    if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE) {
      HandleSysex(static_cast<const std::uint8_t*>(event.data.ext.ptr), event.data.ext.len);
    }
    return;
  }
  // Start, continue, stop and reset are input as on every other service; timing clock, active
  // sensing and the sequencer's queue controls are not. Realtime messages may come inside a
  // system-exclusive message, which goes on after them.
  const bool realtime = event.type == SND_SEQ_EVENT_START || event.type == SND_SEQ_EVENT_CONTINUE ||
                        event.type == SND_SEQ_EVENT_STOP || event.type == SND_SEQ_EVENT_RESET;
  if (!realtime) {
    if (event.type < SND_SEQ_EVENT_NOTEON || event.type > SND_SEQ_EVENT_TUNE_REQUEST) return;
    if (event.type >= SND_SEQ_EVENT_START && event.type < SND_SEQ_EVENT_TUNE_REQUEST) return;
    inSysex_ = false;  // any other message ends an unfinished system-exclusive one
  }
  // One event may stand for several messages (a 14-bit controller is two).
  std::uint8_t bytes[16];
  const long length = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
  std::size_t at = 0;
  while (length > 0 && at < static_cast<std::size_t>(length)) {
    // Timing clock and active sensing, should the decoder give any, are dropped.
    const std::uint8_t status = bytes[at];
    const std::size_t size =
        midi::IsStatusByte(status) && !midi::IsClockOrSensing(status) ? midi::ShortMessageLength(status) : 0;
    if (size == 0 || at + size > static_cast<std::size_t>(length)) break;
    Deliver(bytes + at, size);
    at += size;
  }
}

// The sequencer hands system-exclusive input over in pieces; they are joined here, in a
// buffer made at opening: what goes beyond its size is left out.
void AlsaBackend::HandleSysex(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == midi::kSystemExclusive) {
      inSysex_ = true;
      sysexLength_ = 0;
    }
    if (!inSysex_) continue;
    if (sysexLength_ < sysex_.size()) sysex_[sysexLength_++] = byte;
    if (byte == midi::kEndOfExclusive) {
      inSysex_ = false;
      Deliver(sysex_.data(), sysexLength_);
    }
  }
}

void AlsaBackend::Deliver(const std::uint8_t* bytes, std::size_t size) {
  const midi::Kind kind = midi::KindOf(bytes[0]);
  if ((kind == midi::Kind::NoteOff || kind == midi::Kind::NoteOn || kind == midi::Kind::ControlChange) &&
      size == 3) {
    const bool controller = kind == midi::Kind::ControlChange;
    std::uint64_t& word = (controller ? heldControllers_ : held_)[midi::ChannelOf(bytes[0])][bytes[1] >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (bytes[1] & 63);
    if (controller ? midi::IsControllerRelease(bytes[0], bytes[2]) : midi::IsRelease(bytes[0], bytes[2])) {
      word &= ~bit;
    } else {
      word |= bit;
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - origin_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  sink_->OnMidiMessage(bytes, size, static_cast<std::uint32_t>(ms));
}

void AlsaBackend::ReleaseHeld() {
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    for (std::uint8_t number = 0; number < 128; ++number) {
      const auto heldIn = [&](const std::uint64_t (&words)[16][2]) {
        return (words[channel][number >> 6] >> (number & 63) & 1) != 0;
      };
      if (heldIn(held_)) {
        const std::uint8_t release[3] = {midi::StatusOf(midi::Kind::NoteOff, channel), number, 0};
        Deliver(release, sizeof release);
      }
      if (heldIn(heldControllers_)) {
        const std::uint8_t release[3] = {midi::StatusOf(midi::Kind::ControlChange, channel), number, 0};
        Deliver(release, sizeof release);
      }
    }
  }
}

}  // namespace vemo
