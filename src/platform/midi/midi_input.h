#pragma once
// The MIDI input component: lists the input ports of every backend, opens one, and hands its
// messages to the Qt thread through a lock-free queue, one OnMidiInput signal per event.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi_backend.h"

namespace vemo {

class EMidiInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A port's stable identity: the same port is found again after the list changes.
struct MidiPortId {
  std::string api;
  std::string name;
  friend bool operator==(const MidiPortId&, const MidiPortId&) = default;
};

// One event handed out by TakeEvent; the caller owns it.
struct TMyMidiEvent {
  std::uint8_t Status = 0;
  std::uint8_t FirstData = 0;
  std::uint8_t SecondData = 0;
  std::uint32_t TimeStamp = 0;
  std::vector<std::uint8_t> Sysex;  // the bytes of system-exclusive input (Status 0xF0)
};

class TMidiInput : public QObject {
  Q_OBJECT
 public:
  // Takes the backends to list ports from, in listing order. Counts the ports; DeviceID 0.
  explicit TMidiInput(std::vector<std::unique_ptr<MidiBackend>> backends, QObject* parent = nullptr);
  // The real backends of this platform (JACK and ALSA on Linux, WinMM on Windows).
  static std::vector<std::unique_ptr<MidiBackend>> PlatformBackends();
  ~TMidiInput() override;

  // Ports as last listed (RefreshPorts re-lists; PortsChanged says when to).
  std::uint16_t DeviceCount() const;
  MidiPortId PortId(std::uint32_t index) const;
  QString PortName(std::uint32_t index) const;  // what the user sees
  void RefreshPorts();

  std::uint32_t DeviceID() const;
  // Throws EMidiInputError "Invalid device ID" / "Change to DeviceID while device was open".
  void SetDeviceID(std::uint32_t id);
  QString ProductName() const;

  // Opens the selected port. On failure stays closed, returns false, LastOpenError() says why.
  bool Open();
  QString LastOpenError() const;
  void Start();   // messages are queued from now on (open only)
  void Stop();    // messages are dropped again
  void Close();   // discards what is waiting
  bool IsOpen() const;
  bool IsStarted() const;

  // The oldest waiting event, owned by the caller; null when nothing waits or closed.
  std::unique_ptr<TMyMidiEvent> TakeEvent();

  std::uint16_t SysexBufferSize() const;
  void SetSysexBufferSize(std::uint16_t size);
  std::uint16_t SysexBufferCount() const;
  void SetSysexBufferCount(std::uint16_t count);
  std::uint16_t Capacity() const;  // 1024

  // Messages dropped because the queue was full (releases are never dropped).
  std::uint64_t DroppedCount() const;

  // Why a backend lists nothing, one line each (e.g. "JACK: server not running").
  QStringList UnavailableServices() const;

 signals:
  void OnMidiInput();       // once per queued event, on the Qt thread
  void OnOverflow();        // a message was dropped because the queue was full
  void PortsChanged();      // ports appeared or disappeared (call RefreshPorts)
  void OpenPortLost();      // the open port or its service went away; the component is closed

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace vemo
