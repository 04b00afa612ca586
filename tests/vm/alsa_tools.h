// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a test in the VM does with the ALSA sequencer: write to a virtual raw MIDI device as a
// keyboard would, and act as another sequencer client (a player, or someone else's program).

#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_seq snd_seq_t;  // NOLINT: alsa-lib's own declaration

namespace vemo::test {

using Bytes = std::vector<std::uint8_t>;

// /dev/snd/midiC<card>D<device>: bytes written there come out of the sequencer port
// "VirMIDI <card>-<device>".
class RawMidiDevice {
 public:
  explicit RawMidiDevice(int card = 0, int device = 0);
  ~RawMidiDevice();
  RawMidiDevice(const RawMidiDevice&) = delete;
  RawMidiDevice& operator=(const RawMidiDevice&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const Bytes& bytes);

 private:
  int fd_ = -1;
};

struct SeqAddress {
  int client = -1;
  int port = -1;
};

// A sequencer client of the test's own with one port (none when `capabilities` is 0).
class SeqClient {
 public:
  // capabilities: SND_SEQ_PORT_CAP_* of its port.
  SeqClient(const std::string& name, unsigned capabilities);
  ~SeqClient();
  SeqClient(const SeqClient&) = delete;
  SeqClient& operator=(const SeqClient&) = delete;
  bool IsOpen() const { return seq_ != nullptr; }
  SeqAddress Address() const;

  // The address of the port `portName` of the client `clientName`; client -1 when none.
  SeqAddress Find(const std::string& clientName, const std::string& portName) const;
  // Sends a note-on straight to `to` (no subscription); the kernel's result (< 0: refused).
  int SendNoteOn(SeqAddress to, int channel, int note, int velocity, int claimedSourcePort = -1);
  // Sends `count` note-ons straight to `to`, as many to a write as the output buffer holds.
  // How many the kernel took.
  int Flood(SeqAddress to, int count);
  // Sends a system-exclusive event of `size` bytes straight to `to`.
  int SendSysex(SeqAddress to, std::size_t size);
  // Sends an announcement of a new port, as only the system client should, straight to `to`.
  int SendPortStart(SeqAddress to);
  // Sends a note-on to whoever subscribed to our port.
  int SendNoteOnToSubscribers(int channel, int note, int velocity);
  // Sends a note with a duration (SND_SEQ_EVENT_NOTE) to whoever subscribed to our port, through
  // a queue of our own started now, as a sequencer program schedules one; `durationMs` in real
  // time. Sent straight instead (`direct`), as the kernel refuses. The kernel's result.
  int SendNoteWithDuration(int channel, int note, int velocity, unsigned durationMs, bool direct = false);
  // Deletes our port and makes it again at once under the same name and capabilities, as port
  // `number` (-1: whichever the sequencer gives). The new port number, or a negative error.
  int RemakePort(int number = -1);
  // Whether the client named `clientName` is connected to the port `source` (reads from it).
  bool ReadBy(SeqAddress source, const std::string& clientName) const;
  // Connects `from` to `to` as a third party would (aconnect); 0 or a negative error.
  int Connect(SeqAddress from, SeqAddress to);

 private:
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
  std::string name_;
  unsigned capabilities_ = 0;
  int queue_ = -1;
};

// A program of the user "nobody" (uid 65534) with one sequencer client per name, each with a
// readable port of that name, which sends a note-on of `note` to whoever reads from it every
// 50 ms until this object goes. Ready() once every port is made.
class NobodysPorts {
 public:
  explicit NobodysPorts(std::vector<std::string> names, int note = 0x45);
  ~NobodysPorts();
  NobodysPorts(const NobodysPorts&) = delete;
  NobodysPorts& operator=(const NobodysPorts&) = delete;
  bool Ready() const { return ready_; }

 private:
  int pid_ = -1;
  int stop_ = -1;
  bool ready_ = false;
};

}  // namespace vemo::test
