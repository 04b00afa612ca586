// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input from the ALSA sequencer through alsa-lib. One sequencer client of our own, "vemo",
// read by one thread of its own, with three ports:
//   0 "vemo"           vemo's own port, which other programs connect to (made at its first
//                      opening, then kept with the connections others made);
//   1 "input"          the chosen source is connected here by us; nobody else can connect
//                      to it;
//   2 "announcements"  follows the system client's announcements of ports coming and going.
// The sequencer is shared by every local user who may open /dev/snd/seq, and anyone can
// write to a writable port directly. So an event counts only when it comes from the chosen
// source's address to "input", or to "vemo" while that is the open port; announcements count
// only from the system client. The kernel sets an event's sending client, so it cannot be
// forged. Without /dev/snd/seq the backend is unavailable and lists nothing.
//
// Threads: Open, Close, ListPorts, OwnerOf, OfAnotherUser and OpenPortIntact run on the thread
// that opens ports, the reading thread reads; both use the one sequencer handle. That is safe
// with alsa-lib as it is: the calls of the opening thread (queries, connections, making ports)
// are one ioctl each on structures of the caller's, touching none of the handle's state, and
// only the reading thread uses its input buffer; the kernel serialises the calls.
//
// The reading thread waits only on the sequencer (and on the descriptor that stops it), and
// neither allocates nor locks per message: events are read into alsa-lib's input buffer, and
// the pieces of a system-exclusive message are joined in a buffer made at opening, one byte
// over the component's limit.
//
// Ports are listed by their own names ("VirMIDI 0-0"), never by client and port numbers,
// which a device gets anew when it is plugged in again; a name that several ports share gets
// " (2)", " (3)", ... in the sequencer's order, another user's ports after the others. Each
// port knows its owner (OwnerOf), which the kernel names: a device's card, or the user of the
// program that made it (read from /proc), so that another user's port of the same name is
// never taken for the user's own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/callback_gate.h"
#include "platform/midi/midi_backend.h"

typedef struct _snd_seq snd_seq_t;                // NOLINT: alsa-lib's own declarations
typedef struct snd_seq_event snd_seq_event_t;     // NOLINT
typedef struct snd_midi_event snd_midi_event_t;   // NOLINT

namespace vemo {

class AlsaBackend final : public MidiBackend {
 public:
  // The kernel's sequencer is looked for at `sequencerDevice` before alsa-lib is asked (which
  // opens /dev/snd/seq itself): another path shows what happens without one.
  explicit AlsaBackend(std::string sequencerDevice = kSequencerDevice);
  ~AlsaBackend() override;
  AlsaBackend(const AlsaBackend&) = delete;
  AlsaBackend& operator=(const AlsaBackend&) = delete;

  static constexpr char kSequencerDevice[] = "/dev/snd/seq";
  static constexpr char kClientName[] = "vemo";
  static constexpr char kOwnPortName[] = "vemo";
  static constexpr char kInputPortName[] = "input";
  static constexpr char kAnnouncePortName[] = "announcements";

  std::string Api() const override { return "ALSA"; }
  void SetSink(MidiBackendSink* sink) override { sink_ = sink; }
  bool Available() override;
  std::string UnavailableReason() const override { return reason_; }
  std::vector<std::string> ListPorts() override;
  // The sequencer's own loopback client, "Midi Through" (loopback_port.h).
  bool IsLoopback(const std::string& portName) const override;
  void SetSysexBuffers(std::size_t size, std::size_t count) override;
  // "card N", "kernel" (Midi Through), "user UID", or "user ?" for a program whose user cannot
  // be found out, which counts as another user's.
  std::string OwnerOf(const std::string& portName) const override;
  bool OfAnotherUser(const std::string& portName) const override;
  // By name alone a port of another user is not opened; OpenOwned opens the one of that owner.
  Result Open(const std::string& portName) override;
  Result OpenOwned(const std::string& portName, const std::string& owner) override;
  // "vemo:vemo": client "vemo", port "vemo" (port 0, so that "aconnect SOURCE vemo" finds it).
  std::string OwnPortName() override;
  Result OpenOwnPort() override;
  Result Close() override;
  // The source's port is still at the address it was opened at, and still connected to us.
  bool OpenPortIntact() override;

 private:
  struct Source {
    std::string name;  // as listed
    int client = 0;
    int port = 0;
    std::string owner;     // OwnerOf
    bool foreign = false;  // OfAnotherUser
  };
  std::vector<Source> Sources() const;
  const Source* Listed(const std::string& portName) const;  // in the last listing; null if not
  Result Open(const std::string& portName, const std::string* owner);
  bool Connect();  // opens the client and its private ports, starts the thread
  void StartDelivery(std::int32_t accepted);

  // --- the reading thread ---
  void Run();
  void HandleAnnouncement(const snd_seq_event_t& event, bool& portsChanged);
  void Handle(const snd_seq_event_t& event);
  void HandleMessage(const snd_seq_event_t& event);
  void HandleSysex(const std::uint8_t* bytes, std::size_t size);
  void Deliver(const std::uint8_t* bytes, std::size_t size);
  // The kernel dropped input: no note or controller that holds a key may stay down.
  void ReleaseHeld();

  std::string sequencerDevice_;
  MidiBackendSink* sink_ = nullptr;
  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* decoder_ = nullptr;
  int client_ = -1;
  bool ownPortMade_ = false;
  int stopFd_ = -1;
  std::thread thread_;
  std::string reason_;

  std::vector<Source> listed_;  // as ListPorts last found them
  bool sourceConnected_ = false;
  Source source_;
  // Where events are accepted from: the source's client << 8 | port on "input", kOwnChosen for
  // anything that reaches "vemo", kNone while closed. Set before the gate opens; the reading
  // thread sets kNone when the source's port goes away, so that its old address (which another
  // port or client may get) is not heard until the port is opened again.
  static constexpr std::int32_t kNone = -1;
  static constexpr std::int32_t kOwnChosen = -2;
  std::atomic<std::int32_t> accepted_{kNone};
  CallbackGate gate_;

  // Written while the gate is shut, used by the reading thread inside it.
  std::chrono::steady_clock::time_point origin_;
  std::size_t sysexLimit_ = 4096;
  std::vector<std::uint8_t> sysex_;  // sysexLimit_ + 1 bytes: one over says it was cut
  std::size_t sysexLength_ = 0;
  bool inSysex_ = false;
  std::uint64_t held_[16][2] = {};             // notes delivered as sounding, per channel
  std::uint64_t heldControllers_[16][2] = {};  // controllers delivered at 64 or above
};

}  // namespace vemo
