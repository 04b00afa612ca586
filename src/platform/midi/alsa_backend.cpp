// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/alsa_backend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace vemo {

namespace {
constexpr char kSequencerDevice[] = "/dev/snd/seq";
}

// A sequencer client with one port subscribed to the system announce port: it learns of
// every client and port that comes, goes or changes, and calls onChange for each batch.
class AlsaBackend::AnnounceWatcher {
 public:
  explicit AnnounceWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      return;
    }
    snd_seq_set_client_name(seq_, "vemo port watcher");
    const int port = snd_seq_create_simple_port(seq_, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port < 0 || stopFd_ < 0 ||
        snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
      Release();
      return;
    }
    ownClient_ = snd_seq_client_id(seq_);
    thread_ = std::thread([this] { Run(); });
  }

  ~AnnounceWatcher() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    Release();
  }

  AnnounceWatcher(const AnnounceWatcher&) = delete;
  AnnounceWatcher& operator=(const AnnounceWatcher&) = delete;

 private:
  void Release() {
    if (seq_ != nullptr) snd_seq_close(seq_);
    seq_ = nullptr;
    if (stopFd_ >= 0) close(stopFd_);
    stopFd_ = -1;
  }

  void Run() {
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
      if (DrainAnnouncements()) onChange_();
    }
  }

  // True when a port or client other than ours came, went or changed.
  bool DrainAnnouncements() {
    bool changed = false;
    snd_seq_event_t* event = nullptr;
    for (;;) {
      const int result = snd_seq_event_input(seq_, &event);
      if (result == -ENOSPC) {  // announcements were lost: assume the worst
        changed = true;
        continue;
      }
      if (result < 0 || event == nullptr) break;
      switch (event->type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
          if (event->data.addr.client != ownClient_) changed = true;
          break;
        default:
          break;
      }
    }
    return changed;
  }

  std::function<void()> onChange_;
  snd_seq_t* seq_ = nullptr;
  int ownClient_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

AlsaBackend::AlsaBackend() : RtMidiBackend(RtMidi::LINUX_ALSA, "ALSA") {
  // A writable sequencer port "vemo" of the client "vemo"; the listing only holds readable
  // ports (sources), so it never shows up there as one of the machine's.
  OfferOwnPort(std::string(kClientName) + ":" + kPortName);
}

AlsaBackend::~AlsaBackend() { watcher_.reset(); }

std::string AlsaBackend::Explain(const RtMidiError& error) const {
  if (access(kSequencerDevice, R_OK | W_OK) != 0) return DeviceProblem();
  return RtMidiBackend::Explain(error);
}

std::string AlsaBackend::DeviceProblem() {
  if (access(kSequencerDevice, F_OK) != 0) {
    return "ALSA MIDI is not available: no sequencer device (load the snd-seq kernel module)";
  }
  if (access(kSequencerDevice, R_OK | W_OK) != 0) {
    return "ALSA MIDI is not available: no access to /dev/snd/seq (join the audio group)";
  }
  return {};
}

bool AlsaBackend::Available() {
  if (std::string problem = DeviceProblem(); !problem.empty()) {
    SetUnavailable(std::move(problem));
    return false;
  }
  return RtMidiBackend::Available();
}

void AlsaBackend::OnServiceReady() {
  if (watcher_ == nullptr) {
    watcher_ = std::make_unique<AnnounceWatcher>([this] {
      if (MidiBackendSink* sink = Sink()) sink->OnPortsChanged();
    });
  }
}

}  // namespace vemo
