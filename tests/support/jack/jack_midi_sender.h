// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vemo_test_jack: MIDI from a test, through a real JACK server.
//
// JackMidiSender is a JACK client of the test's own with one MIDI output port. It joins the
// server named by JACK_DEFAULT_SERVER (scripts/with-test-servers sets it) and never starts
// one. Messages are queued by the test and written into the port by the client's process
// callback, in order:
//
//   vemo::test::JackMidiSender sender("kbd");          // the port "kbd:out"
//   sender.Send({{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0}}); // a burst: as many per period as fit
//   sender.Send(notes, std::chrono::milliseconds(5));   // timed: one message every 5 ms
//   ASSERT_TRUE(sender.WaitUntilSent(std::chrono::seconds(5)));
//
// SentTime(i) tells when message i went into JACK, for latency measurements.
//
// The functions below the class control the server that with-test-servers started, for
// tests that kill it and start it again (VEMO_TEST_JACKD is its command line).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vemo::test {

class JackMidiSender {
 public:
  using Message = std::vector<std::uint8_t>;
  static constexpr std::size_t kMaxMessageSize = 256;  // bytes of one message (sysex included)
  static constexpr std::size_t kMaxWaiting = 8192;     // messages queued and not yet sent
  static constexpr std::size_t kTimesKept = 8192;      // SentTime() of the last this many

  // Opens the client under exactly this name, with the output port `portName`. Throws
  // std::runtime_error when no server answers, the name is taken, or the server does not
  // call the client.
  explicit JackMidiSender(const std::string& clientName, const std::string& portName = "out");
  ~JackMidiSender();
  JackMidiSender(const JackMidiSender&) = delete;
  JackMidiSender& operator=(const JackMidiSender&) = delete;

  // The port's full name, "client:port", as JACK lists it.
  const std::string& PortName() const;

  // Queues messages to go out in this order. interval zero: a burst, written as fast as JACK
  // takes them (a period's buffer holds a few thousand short messages). Otherwise one message
  // every `interval`, the first at once (to the precision of a period). Call from one thread.
  // Throws std::invalid_argument for an empty message or one longer than kMaxMessageSize,
  // std::runtime_error when the queue stays full for 5 s.
  void Send(const std::vector<Message>& messages, std::chrono::microseconds interval = {});
  void SendOne(const Message& message) { Send({message}); }

  // Waits until everything queued has been written to the port. False on time-out or when
  // the server went away.
  bool WaitUntilSent(std::chrono::milliseconds timeout) const;

  // Messages written to the port so far.
  std::uint64_t SentCount() const;
  // When message `index` (0-based, counted over the sender's life) was written into JACK's
  // buffer. Only for the last kTimesKept messages sent; throws std::out_of_range otherwise.
  std::chrono::steady_clock::time_point SentTime(std::uint64_t index) const;

  // The server shut down or died under the client (it must then be destroyed).
  bool ServerGone() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The command line that starts the test server: $VEMO_TEST_JACKD. Throws std::runtime_error
// with a hint when it is not set (the test is not running under scripts/with-test-servers).
std::string TestServerCommand();

// Whether a client can join the server now (opens and closes a probe client).
bool ServerRunning();

// Sends `signal` to the server recorded in $VEMO_TEST_JACKD_PIDFILE (by with-test-servers or
// StartTestServer) and waits until it has ended. False when none runs or it outlived the
// time-out.
bool KillTestServer(int signal, std::chrono::milliseconds timeout);

// The server recorded in $VEMO_TEST_JACKD_PIDFILE stopped with SIGSTOP while this lives: to
// its clients it is a server that hangs. It runs on (SIGCONT) afterwards, also when the test
// fails half-way. Throws std::runtime_error when no server is recorded.
class PausedTestServer {
 public:
  PausedTestServer();
  ~PausedTestServer();
  PausedTestServer(const PausedTestServer&) = delete;
  PausedTestServer& operator=(const PausedTestServer&) = delete;

 private:
  int pid_;
};

// Starts TestServerCommand() in a session of its own, under a shell that reaps it (output in
// /tmp/vemo-test-jackd-restart.log), records it in $VEMO_TEST_JACKD_PIDFILE and waits until a
// client can join, retrying while the killed server's name is still taken. False on time-out.
// The server outlives the test; scripts/with-test-servers stops it by that record.
bool StartTestServer(std::chrono::milliseconds timeout);

}  // namespace vemo::test
