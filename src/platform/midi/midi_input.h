// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI input component: lists the input ports of every backend, opens one, and hands its
// messages to the Qt thread through a lock-free queue, one OnMidiInput signal per event.
//
// The MIDI thread only queues (MidiEventQueue: never blocks, never allocates; presses are
// dropped when 1024 events wait, releases never, a controller's fall below 64 neither) and wakes the Qt thread once per batch
// (MidiWakeup), without any timer. There is one timer, and it runs only while a service that
// can come and go is missing (a JACK server that stopped, or that was not running when
// listed): it retries the service with a growing delay (0.25 s doubling up to 4 s) and emits
// PortsChanged when it is there, since nothing else would tell us that a server has started.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/midi/midi_backend.h"
#include "platform/midi/midi_event.h"
#include "platform/midi/midi_port_id.h"

namespace vemo {

class EMidiInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMidiInput : public QObject {
  Q_OBJECT
 public:
  // Takes the backends to list ports from, in listing order. Counts the ports; DeviceID 0.
  explicit TMidiInput(std::vector<std::unique_ptr<MidiBackend>> backends, QObject* parent = nullptr);
  // The real backends of this platform (JACK and ALSA on Linux, WinMM on Windows).
  static std::vector<std::unique_ptr<MidiBackend>> PlatformBackends();
  ~TMidiInput() override;

  // The entry of vemo's own input port, which other programs (a MIDI file player, a music
  // program) connect to. Listed after the machine's ports, one per service that offers it;
  // its identity is {api, kOwnPortName} with no owner.
  static constexpr char kOwnPortName[] = "vemo";

  // Ports as last listed (RefreshPorts re-lists; PortsChanged says when to): the ports of
  // every service in service order, then the copies of ports of another service whose
  // original is not listed (MidiBackend::OriginalOf; a copy whose original is listed is left
  // out), then vemo's own ports. While a port is open, the other services that can rest
  // (MidiBackend::Rest) are asked nothing, and their ports stay as last listed.
  std::uint16_t DeviceCount() const;
  MidiPortId PortId(std::uint32_t index) const;  // empty when out of range
  QString PortName(std::uint32_t index) const;   // what the user sees; empty when out of range
  bool IsOwnPort(std::uint32_t index) const;
  // A loopback port, which hears no device by itself (MidiBackend::IsLoopback).
  bool IsLoopbackPort(std::uint32_t index) const;
  // A port of another user (MidiBackend::OfAnotherUser); PortName marks it as such. Its id
  // carries its owner, so that it never stands for a port of the user's own of that name.
  bool IsForeignPort(std::uint32_t index) const;
  // For vemo's own port: its name as the service shows it to other programs ("vemo:in").
  QString OwnPortServiceName(std::uint32_t index) const;
  // The index of a port in the last listing, -1 when it is not there. An id without an owner
  // also stands for a port of that name of the machine's that is not another user's.
  int IndexOf(const MidiPortId& port) const;
  // Re-lists. The selected port keeps its identity: DeviceID moves to its new index; when it
  // is gone, DeviceID and ProductName stay as they were and Open fails with a reason.
  void RefreshPorts();
  // The system says devices came or went, for services that cannot tell (the Windows
  // multimedia API; windows_device_changes.h): the open port is checked and PortsChanged
  // emitted now, and once more a second after the last such call, as a driver can be ready
  // after the notice. Nothing runs while no device changes.
  void DevicesChanged();

  std::uint32_t DeviceID() const;
  // Checked against the last listing. Throws EMidiInputError "Change to DeviceID while device
  // was open" when open, else "Invalid device ID" when id >= DeviceCount().
  void SetDeviceID(std::uint32_t id);
  QString ProductName() const;

  // Opens the selected port. On failure stays closed, returns false, LastOpenError() says why.
  bool Open();
  QString LastOpenError() const;
  void Start();   // messages are queued from now on (open only)
  void Stop();    // messages are dropped again
  // Closes and discards what is waiting. Closed afterwards in any case; false when the
  // service refused, and LastCloseError() gives its text.
  bool Close();
  QString LastCloseError() const;
  bool IsOpen() const;
  bool IsStarted() const;

  // The oldest waiting event, owned by the caller; null when nothing waits or closed.
  std::unique_ptr<TMyMidiEvent> TakeEvent();
  // Hands out now, as a wake-up would, the events that came in while the Qt thread was busy
  // (OnMidiInput for each, between DeliveryStarts and DeliveryEnds); nothing when none wait
  // or when called from inside a delivery. For work that has kept the thread long and is
  // followed by more (a repaint): the keys go out first. The wake-up itself still comes, and
  // finds the events taken.
  void DeliverWaiting();

  std::uint16_t SysexBufferSize() const;
  void SetSysexBufferSize(std::uint16_t size);
  std::uint16_t SysexBufferCount() const;
  void SetSysexBufferCount(std::uint16_t count);
  std::uint16_t Capacity() const;  // 1024

  // Messages dropped because the queue (or every sysex buffer) was full; releases (and
  // controllers' values below 64) are never dropped. Counts since the component was created.
  std::uint64_t DroppedCount() const;
  // System-exclusive messages longer than SysexBufferSize, delivered cut to that size.
  std::uint64_t TruncatedCount() const;

  // Why a backend lists nothing, one line each (e.g. "JACK: server not running").
  QStringList UnavailableServices() const;
  // Whether the service of that Api() lists ports now (false for one that stopped).
  bool ServiceAvailable(const std::string& api) const;

 signals:
  void OnMidiInput();       // once per queued event, on the Qt thread
  void OnOverflow();        // messages were dropped since the last hand-over (see DroppedCount)
  void PortsChanged();      // ports appeared or disappeared (call RefreshPorts)
  void OpenPortLost();      // the open port or its service went away; the component is closed
  // What a service undid by itself, for the user, once (MidiBackend::TakeNotice).
  void ServiceNotice(const QString& text);
  // Around each run of OnMidiInput signals: a burst can be handled as one (e.g. one flush of
  // the key output). Always paired; the pair does not nest.
  void DeliveryStarts();
  void DeliveryEnds();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace vemo
