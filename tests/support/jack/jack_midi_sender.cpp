// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/jack/jack_midi_sender.h"

#include "support/pid_record.h"
#include "support/process/child_process.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace vemo::test {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace

struct JackMidiSender::State {
  struct Slot {
    std::int64_t dueNs = 0;
    std::uint16_t size = 0;
    std::uint8_t bytes[kMaxMessageSize] = {};
  };

  // JACK's realtime thread: writes every due message that fits into this period's buffer.
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<State*>(arg);
    self->cycles.fetch_add(1, std::memory_order_relaxed);
    void* buffer = jack_port_get_buffer(self->port, frames);
    jack_midi_clear_buffer(buffer);
    std::uint64_t head = self->head.load(std::memory_order_relaxed);
    const std::uint64_t tail = self->tail.load(std::memory_order_acquire);
    if (head == tail) return 0;
    const std::int64_t now = NowNs();
    while (head != tail) {
      const Slot& slot = self->ring[head % kMaxWaiting];
      if (slot.dueNs > now) break;
      if (jack_midi_event_write(buffer, 0, slot.bytes, slot.size) != 0) break;  // buffer full
      self->times[head % kTimesKept].store(now, std::memory_order_relaxed);
      ++head;
      self->head.store(head, std::memory_order_release);
    }
    return 0;
  }

  static void Gone(jack_status_t, const char*, void* arg) {
    static_cast<State*>(arg)->gone.store(true, std::memory_order_release);
  }

  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::string portName;
  std::vector<Slot> ring = std::vector<Slot>(kMaxWaiting);
  std::unique_ptr<std::atomic<std::int64_t>[]> times =
      std::make_unique<std::atomic<std::int64_t>[]>(kTimesKept);
  std::atomic<std::uint64_t> head{0};  // messages sent (the process callback's)
  std::atomic<std::uint64_t> tail{0};  // messages queued (the test thread's)
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<bool> gone{false};
};

JackMidiSender::JackMidiSender(const std::string& clientName, const std::string& portName)
    : state_(std::make_unique<State>()) {
  jack_status_t status{};
  state_->client = jack_client_open(clientName.c_str(),
                                    static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (state_->client == nullptr) {
    throw std::runtime_error("JackMidiSender: cannot open the JACK client \"" + clientName + "\" (status " +
                             std::to_string(status) +
                             "); is a JACK server running? Run the test under scripts/with-test-servers");
  }
  auto fail = [this](const std::string& what) {
    jack_client_close(state_->client);
    state_->client = nullptr;
    throw std::runtime_error("JackMidiSender: " + what);
  };
  state_->port = jack_port_register(state_->client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (state_->port == nullptr) fail("cannot register the port \"" + portName + "\"");
  jack_set_process_callback(state_->client, &State::Process, state_.get());
  jack_on_info_shutdown(state_->client, &State::Gone, state_.get());
  if (jack_activate(state_->client) != 0) fail("the server refused to activate the client");
  // A client can be left connected but never called: make sure this one runs.
  if (!WaitFor([this] { return state_->cycles.load() > 0; }, std::chrono::seconds(2), std::chrono::milliseconds(1))) {
    fail("the server does not call the client");
  }
  state_->portName = jack_port_name(state_->port);
}

JackMidiSender::~JackMidiSender() {
  if (state_->client != nullptr) jack_client_close(state_->client);
}

const std::string& JackMidiSender::PortName() const { return state_->portName; }

void JackMidiSender::Send(const std::vector<Message>& messages, std::chrono::microseconds interval) {
  for (const Message& message : messages) {
    if (message.empty() || message.size() > kMaxMessageSize) {
      throw std::invalid_argument("JackMidiSender: a message must have 1 to " + std::to_string(kMaxMessageSize) +
                                  " bytes");
    }
  }
  const std::int64_t start = NowNs();
  const std::int64_t step = std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count();
  std::int64_t k = 0;
  for (const Message& message : messages) {
    const std::uint64_t tail = state_->tail.load(std::memory_order_relaxed);
    const bool room = WaitFor([&] { return tail - state_->head.load(std::memory_order_acquire) < kMaxWaiting; },
                              std::chrono::seconds(5), std::chrono::milliseconds(1));
    if (!room) throw std::runtime_error("JackMidiSender: the server takes no messages (queue full for 5 s)");
    State::Slot& slot = state_->ring[tail % kMaxWaiting];
    slot.dueNs = step == 0 ? std::numeric_limits<std::int64_t>::min() : start + k * step;
    slot.size = static_cast<std::uint16_t>(message.size());
    std::copy(message.begin(), message.end(), slot.bytes);
    state_->tail.store(tail + 1, std::memory_order_release);
    ++k;
  }
}

bool JackMidiSender::WaitUntilSent(std::chrono::milliseconds timeout) const {
  const bool sent = WaitFor(
      [this] {
        return state_->gone.load() || state_->head.load() == state_->tail.load(std::memory_order_relaxed);
      },
      timeout, std::chrono::milliseconds(1));
  return sent && !state_->gone.load();
}

std::uint64_t JackMidiSender::SentCount() const { return state_->head.load(std::memory_order_acquire); }

std::chrono::steady_clock::time_point JackMidiSender::SentTime(std::uint64_t index) const {
  const std::uint64_t sent = SentCount();
  if (index >= sent || sent - index > kTimesKept) {
    throw std::out_of_range("JackMidiSender::SentTime: message not sent, or sent too long ago");
  }
  return Clock::time_point(std::chrono::nanoseconds(state_->times[index % kTimesKept].load()));
}

bool JackMidiSender::ServerGone() const { return state_->gone.load(std::memory_order_acquire); }

// --- the test server ---

std::string TestServerCommand() {
  const char* command = std::getenv("VEMO_TEST_JACKD");
  if (command == nullptr || *command == '\0') {
    throw std::runtime_error("VEMO_TEST_JACKD is not set: run the test under scripts/with-test-servers");
  }
  return command;
}

bool ServerRunning() {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("vemo-test-probe", JackNoStartServer, &status);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

namespace {

// Where the test server's process is recorded (scripts/with-test-servers sets it).
std::string ServerRecord() {
  const char* path = std::getenv("VEMO_TEST_JACKD_PIDFILE");
  if (path == nullptr || *path == '\0') {
    throw std::runtime_error("VEMO_TEST_JACKD_PIDFILE is not set: run the test under scripts/with-test-servers");
  }
  return path;
}

}  // namespace

bool KillTestServer(int signal, std::chrono::milliseconds timeout) {
  const pid_t pid = RecordedPid(ServerRecord());
  if (pid < 0) return false;
  kill(pid, signal);
  // Never a child of the test (with-test-servers' or a reaping shell's): gone or a zombie.
  return WaitFor([&] { return !ProcessStart(pid); }, timeout, std::chrono::milliseconds(10));
}

PausedTestServer::PausedTestServer() : pid_(RecordedPid(ServerRecord())) {
  if (pid_ <= 0) throw std::runtime_error("PausedTestServer: no JACK server is recorded");
  kill(pid_, SIGSTOP);
}

PausedTestServer::~PausedTestServer() { kill(pid_, SIGCONT); }

namespace {

// Starts the server under a shell that stays to reap it: a server killed hard keeps its name
// registered for as long as its process exists, zombies included, and an orphan here would
// stay a zombie (nothing reaps them).
void SpawnServer(ChildProcess& shell) {
  ChildProcess::Options options;
  options.output = "/tmp/vemo-test-jackd-restart.log";
  options.appendOutput = true;
  options.newSession = true;
  shell.Start({"/bin/sh", "-c", TestServerCommand() + "; exit 0"}, options);
}

// The first child of a process, -1 before it has one.
pid_t ChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  long child = -1;
  return children >> child ? static_cast<pid_t>(child) : -1;
}

}  // namespace

bool StartTestServer(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    ChildProcess shell;
    try {
      SpawnServer(shell);
    } catch (const std::runtime_error&) {
      return false;
    }
    // Until the server answers, or the attempt ends: the server refuses to start while the
    // killed one's process has not been reaped yet ("server already active"); try again.
    bool recorded = false;
    while (Clock::now() < deadline) {
      // The shell's child is the server; with-test-servers stops it by this record.
      if (!recorded) recorded = RecordPid(ServerRecord(), ChildOf(shell.Pid()));
      if (recorded && ServerRunning()) {
        shell.Release();  // with-test-servers stops the server; the shell then ends
        return true;
      }
      if (!shell.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Left as before a time-out: a server starting late is still stopped by its record.
    if (shell.Running()) shell.Release();
  }
  return false;
}

}  // namespace vemo::test
