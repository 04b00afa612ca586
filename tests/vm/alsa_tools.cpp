// SPDX-License-Identifier: GPL-3.0-or-later
#include "alsa_tools.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>

namespace vemo::test {

RawMidiDevice::RawMidiDevice(int card, int device) {
  const std::string path = "/dev/snd/midiC" + std::to_string(card) + "D" + std::to_string(device);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

RawMidiDevice::~RawMidiDevice() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawMidiDevice::Write(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

SeqClient::SeqClient(const std::string& name, unsigned capabilities) : name_(name), capabilities_(capabilities) {
  if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
    seq_ = nullptr;
    return;
  }
  snd_seq_set_client_name(seq_, name.c_str());
  if (capabilities == 0) return;
  port_ = snd_seq_create_simple_port(seq_, name.c_str(), capabilities,
                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
}

SeqClient::~SeqClient() {
  if (seq_ != nullptr) snd_seq_close(seq_);
}

SeqAddress SeqClient::Address() const { return {seq_ != nullptr ? snd_seq_client_id(seq_) : -1, port_}; }

SeqAddress SeqClient::Find(const std::string& clientName, const std::string& portName) const {
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq_, client) >= 0) {
    if (clientName != snd_seq_client_info_get_name(client)) continue;
    const int number = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, number);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq_, port) >= 0) {
      if (portName == snd_seq_port_info_get_name(port)) return {number, snd_seq_port_info_get_port(port)};
    }
  }
  return {};
}

namespace {
void SetNoteOn(snd_seq_event_t& event, int channel, int note, int velocity) {
  event.type = SND_SEQ_EVENT_NOTEON;
  event.data.note.channel = static_cast<unsigned char>(channel);
  event.data.note.note = static_cast<unsigned char>(note);
  event.data.note.velocity = static_cast<unsigned char>(velocity);
}

int Send(snd_seq_t* seq, snd_seq_event_t& event) {
  const int result = snd_seq_event_output_direct(seq, &event);
  return result < 0 ? result : 0;
}
}  // namespace

int SeqClient::SendNoteOn(SeqAddress to, int channel, int note, int velocity, int claimedSourcePort) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(claimedSourcePort >= 0 ? claimedSourcePort : port_));
  snd_seq_ev_set_dest(&event, static_cast<unsigned char>(to.client), static_cast<unsigned char>(to.port));
  snd_seq_ev_set_direct(&event);
  SetNoteOn(event, channel, note, velocity);
  return Send(seq_, event);
}

int SeqClient::Flood(SeqAddress to, int count) {
  snd_seq_set_output_buffer_size(seq_, 256 * 1024);
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
    snd_seq_ev_set_dest(&event, static_cast<unsigned char>(to.client), static_cast<unsigned char>(to.port));
    snd_seq_ev_set_direct(&event);
    SetNoteOn(event, 0, i % 128, 0x7F);
    if (snd_seq_event_output_buffer(seq_, &event) < 0) {
      if (snd_seq_drain_output(seq_) < 0) break;
      if (snd_seq_event_output_buffer(seq_, &event) < 0) break;
    }
    ++sent;
  }
  snd_seq_drain_output(seq_);
  return sent;
}

int SeqClient::SendSysex(SeqAddress to, std::size_t size) {
  Bytes bytes(size, 0x11);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
  snd_seq_ev_set_dest(&event, static_cast<unsigned char>(to.client), static_cast<unsigned char>(to.port));
  snd_seq_ev_set_direct(&event);
  event.type = SND_SEQ_EVENT_SYSEX;
  event.flags = static_cast<unsigned char>((event.flags & ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_VARIABLE);
  event.data.ext.len = static_cast<unsigned>(bytes.size());
  event.data.ext.ptr = bytes.data();
  return Send(seq_, event);
}

int SeqClient::SendPortStart(SeqAddress to) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  event.type = SND_SEQ_EVENT_PORT_START;
  event.data.addr.client = 99;
  event.data.addr.port = 0;
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
  snd_seq_ev_set_dest(&event, static_cast<unsigned char>(to.client), static_cast<unsigned char>(to.port));
  snd_seq_ev_set_direct(&event);
  return Send(seq_, event);
}

int SeqClient::SendNoteOnToSubscribers(int channel, int note, int velocity) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
  snd_seq_ev_set_subs(&event);
  snd_seq_ev_set_direct(&event);
  SetNoteOn(event, channel, note, velocity);
  return Send(seq_, event);
}

int SeqClient::SendNoteWithDuration(int channel, int note, int velocity, unsigned durationMs, bool direct) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
  snd_seq_ev_set_subs(&event);
  event.type = SND_SEQ_EVENT_NOTE;
  event.data.note.channel = static_cast<unsigned char>(channel);
  event.data.note.note = static_cast<unsigned char>(note);
  event.data.note.velocity = static_cast<unsigned char>(velocity);
  event.data.note.off_velocity = 0x20;
  event.data.note.duration = durationMs;
  if (direct) {
    snd_seq_ev_set_direct(&event);
    return Send(seq_, event);
  }
  if (queue_ < 0) {
    queue_ = snd_seq_alloc_queue(seq_);
    if (queue_ < 0) return queue_;
    if (const int started = snd_seq_start_queue(seq_, queue_, nullptr); started < 0) return started;
    snd_seq_drain_output(seq_);
  }
  // Now, relative to the queue's time.
  event.queue = static_cast<unsigned char>(queue_);
  event.flags = static_cast<unsigned char>(event.flags | SND_SEQ_TIME_STAMP_REAL | SND_SEQ_TIME_MODE_REL);
  event.time.time = snd_seq_real_time_t{0, 0};
  const int result = snd_seq_event_output(seq_, &event);
  if (result < 0) return result;
  return std::min(snd_seq_drain_output(seq_), 0);
}

int SeqClient::RemakePort(int number) {
  if (const int deleted = snd_seq_delete_simple_port(seq_, port_); deleted < 0) return deleted;
  snd_seq_port_info_t* info = nullptr;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, name_.c_str());
  snd_seq_port_info_set_capability(info, capabilities_);
  snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (number >= 0) {
    snd_seq_port_info_set_port(info, number);
    snd_seq_port_info_set_port_specified(info, 1);
  }
  if (const int made = snd_seq_create_port(seq_, info); made < 0) return made;
  port_ = snd_seq_port_info_get_port(info);
  return port_;
}

bool SeqClient::ReadBy(SeqAddress source, const std::string& clientName) const {
  if (source.client < 0) return false;
  snd_seq_query_subscribe_t* query = nullptr;
  snd_seq_query_subscribe_alloca(&query);
  snd_seq_addr_t root{static_cast<unsigned char>(source.client), static_cast<unsigned char>(source.port)};
  snd_seq_query_subscribe_set_root(query, &root);
  snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
  snd_seq_query_subscribe_set_index(query, 0);
  snd_seq_client_info_t* client = nullptr;
  snd_seq_client_info_alloca(&client);
  while (snd_seq_query_port_subscribers(seq_, query) >= 0) {
    const snd_seq_addr_t* reader = snd_seq_query_subscribe_get_addr(query);
    if (snd_seq_get_any_client_info(seq_, reader->client, client) >= 0 &&
        clientName == snd_seq_client_info_get_name(client)) {
      return true;
    }
    snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
  }
  return false;
}

int SeqClient::Connect(SeqAddress from, SeqAddress to) {
  snd_seq_port_subscribe_t* subscription = nullptr;
  snd_seq_port_subscribe_alloca(&subscription);
  snd_seq_addr_t sender{static_cast<unsigned char>(from.client), static_cast<unsigned char>(from.port)};
  snd_seq_addr_t dest{static_cast<unsigned char>(to.client), static_cast<unsigned char>(to.port)};
  snd_seq_port_subscribe_set_sender(subscription, &sender);
  snd_seq_port_subscribe_set_dest(subscription, &dest);
  return snd_seq_subscribe_port(seq_, subscription);
}

NobodysPorts::NobodysPorts(std::vector<std::string> names, int note) {
  int stop[2] = {-1, -1};
  int ready[2] = {-1, -1};
  if (pipe2(stop, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(stop[1]);
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    std::vector<std::unique_ptr<SeqClient>> clients;
    for (const std::string& name : names) {
      clients.push_back(std::make_unique<SeqClient>(name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ));
      if (!clients.back()->IsOpen()) _exit(91);
    }
    const char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(92);
    pollfd wait{stop[0], POLLIN, 0};
    while (poll(&wait, 1, 50) == 0) {
      for (auto& client : clients) client->SendNoteOnToSubscribers(0, note, 0x64);
    }
    _exit(0);
  }
  close(stop[0]);
  close(ready[1]);
  stop_ = stop[1];
  char byte = 0;
  ready_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
}

NobodysPorts::~NobodysPorts() {
  if (stop_ >= 0) close(stop_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

}  // namespace vemo::test
