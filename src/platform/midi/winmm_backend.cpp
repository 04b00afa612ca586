// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/winmm_backend.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/midi/loopback_port.h"
#include "platform/windows/windows_utf8.h"

namespace vemo {

namespace {

// The device interface path: the same device keeps it while it is plugged in (and when it
// comes back on the same socket). Empty when the driver does not say.
std::string InterfacePathOf(UINT device) {
  // For these queries midiInMessage accepts a device number in place of a handle, so the device
  // need not be opened.
  const auto handle = reinterpret_cast<HMIDIIN>(static_cast<UINT_PTR>(device));
  ULONG bytes = 0;
  if (midiInMessage(handle, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR>(&bytes), 0) !=
          MMSYSERR_NOERROR ||
      bytes < sizeof(wchar_t)) {
    // Less than one character cannot hold a path. The empty key makes PortLabels treat the device
    // as new on each listing.
    return {};
  }
  // The driver counts bytes, the string counts characters: with a 2-byte wchar_t, 84 bytes make 42
  // characters.
  std::wstring path(bytes / sizeof(wchar_t), L'\0');
  if (midiInMessage(handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(path.data()), bytes) !=
      MMSYSERR_NOERROR) {
    return {};
  }
  // The size includes the terminating null, which would otherwise become part of the key; a path
  // without one is kept whole.
  path.resize(path.find(L'\0') == std::wstring::npos ? path.size() : path.find(L'\0'));
  return Utf8OfWide(path);
}

}  // namespace

WinMmBackend::WinMmBackend() = default;

WinMmBackend::~WinMmBackend() {
  // Shut before the port closes, so that late messages no longer reach the sink.
  gate_.Shut();
  try {
    // Reset by hand because gate_ is declared after midi_ and would otherwise be destroyed first,
    // while RtMidi could still call back.
    midi_.reset();  // closes the port
  } catch (const std::exception&) {
    // Nothing to be done about a failing close at destruction.
  }
}

bool WinMmBackend::Available() {
  if (midi_ != nullptr) return true;
  // RtMidi falls back to another API when the one asked for was not compiled in: ask first.
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), RtMidi::WINDOWS_MM) == compiled.end()) {
    reason_ = "WinMM MIDI 不可用：这个版本的 RtMidi 不支持它";
    return false;
  }
  try {
    // Set up in a local and moved to midi_ at the end: if a step throws, midi_ stays null and the
    // next call does it all again.
    auto midi = std::make_unique<RtMidiIn>(RtMidi::WINDOWS_MM, kClientName);
    midi->ignoreTypes(false, false, false);
    if (sysexSize_ > 0) midi->setBufferSize(static_cast<unsigned>(sysexSize_), static_cast<unsigned>(sysexCount_));
    midi->setCallback(&WinMmBackend::OnMessage, this);
    midi_ = std::move(midi);
  } catch (const RtMidiError& error) {
    reason_ = "Windows MIDI 不可用：请检查 MIDI 驱动（" + error.getMessage() + "）";
    return false;
  }
  reason_.clear();
  return true;
}

std::vector<std::string> WinMmBackend::PortNames() {
  std::vector<NamedDevice> devices;
  const UINT count = midiInGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    NamedDevice named;
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(device, &caps, sizeof caps) == MMSYSERR_NOERROR) {
      // The name is a fixed array, so the search for its end stops at MAXPNAMELEN even when no
      // null is found.
      named.name = Utf8OfWide(std::wstring_view(caps.szPname, wcsnlen(caps.szPname, MAXPNAMELEN)));
      named.key = InterfacePathOf(device);
    }
    // A device that fails the query is added too, with an empty name. If device 0 fails, device 1
    // still sits at index 1, the number that Open needs.
    devices.push_back(std::move(named));
  }
  // Labels build on the previous call. Of two devices named "Keys" the second becomes "Keys (2)",
  // and with a known key it stays so after the first is unplugged.
  return labels_.Label(devices);
}

std::vector<std::string> WinMmBackend::ListPorts() {
  std::vector<std::string> names;
  if (!Available()) return names;
  for (std::string& name : PortNames()) {
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool WinMmBackend::IsLoopback(const std::string& portName) const { return NamesAlsaLoopback(portName); }

void WinMmBackend::SetSysexBuffers(std::size_t size, std::size_t count) {
  // Kept even if WinMM is unavailable now: Available applies them when it makes the RtMidiIn.
  sysexSize_ = size;
  sysexCount_ = count;
  if (!Available()) return;
  try {
    midi_->setBufferSize(static_cast<unsigned>(size), static_cast<unsigned>(count));
  } catch (const RtMidiError&) {
    // Kept for the next RtMidiIn; this one goes on with its buffers.
  }
}

Result WinMmBackend::Open(const std::string& portName) {
  // The old port is closed first, and a failure to do so ends the call before the new one is
  // touched.
  if (Result closed = Close(); !closed) return closed;
  if (!Available()) {
    return Result::Failure(reason_);
  }
  try {
    // RtMidi opens by number: find the number that the name has now.
    const std::vector<std::string> names = PortNames();
    const auto found = std::find(names.begin(), names.end(), portName);
    // ListPorts hides nameless devices, so an empty request is refused even though such an entry
    // may be in the list.
    if (portName.empty() || found == names.end()) {
      return Result::Failure("端口已不在：请重新连接设备，或在列表中选择其他端口");
    }
    origin_ = std::chrono::steady_clock::now();
    // Opened after origin_ is set, because the callback reads it, and before openPort, so that
    // early messages get through.
    gate_.Open();
    midi_->openPort(static_cast<unsigned>(found - names.begin()), kPortName);
  } catch (const RtMidiError& failure) {
    // The port did not open, so the gate must not stay open without one.
    gate_.Shut();
    return Result::Failure("WinMM 拒绝打开它：请在列表中再选一次，或选择其他端口（" + failure.getMessage() + "）");
  }
  portOpen_ = true;
  return {};
}

Result WinMmBackend::Close() {
  // Shut whether or not a port is open, and before closePort, so that delivery stops ahead of the
  // connection.
  gate_.Shut();
  if (!portOpen_) return {};
  portOpen_ = false;
  try {
    midi_->closePort();
  } catch (const RtMidiError& failure) {
    return Result::Failure("WinMM 无法关闭 MIDI 端口：请再试一次（" + failure.getMessage() + "）");
  }
  return {};
}

void WinMmBackend::OnMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* self) {
  auto& backend = *static_cast<WinMmBackend*>(self);
  // TryEnter stands last: a message rejected by the earlier tests never enters the gate, and one
  // that enters reaches the Leave below.
  if (message == nullptr || message->empty() || !backend.gate_.TryEnter()) return;
  const auto elapsed = std::chrono::steady_clock::now() - backend.origin_;
  // Counted from the opening of the port, so a message 250 ms later carries 250, whatever delta
  // RtMidi reports.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  backend.sink_->OnMidiMessage(message->data(), message->size(), static_cast<std::uint32_t>(ms));
  backend.gate_.Leave();
}

}  // namespace vemo
