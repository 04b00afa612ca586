// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/winmm_backend.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>

#include "platform/windows/windows_utf8.h"

namespace vemo {

namespace {

// The device interface path: the same device keeps it while it is plugged in (and when it
// comes back on the same socket). Empty when the driver does not say.
std::string InterfacePathOf(UINT device) {
  const auto handle = reinterpret_cast<HMIDIIN>(static_cast<UINT_PTR>(device));
  ULONG bytes = 0;
  if (midiInMessage(handle, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR>(&bytes), 0) !=
          MMSYSERR_NOERROR ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring path(bytes / sizeof(wchar_t), L'\0');
  if (midiInMessage(handle, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(path.data()), bytes) !=
      MMSYSERR_NOERROR) {
    return {};
  }
  path.resize(path.find(L'\0') == std::wstring::npos ? path.size() : path.find(L'\0'));
  return Utf8OfWide(path);
}

}  // namespace

WinMmBackend::WinMmBackend() : RtMidiBackend(RtMidi::WINDOWS_MM, "WinMM") {}

std::string WinMmBackend::Explain(const RtMidiError& error) const {
  return "Windows MIDI 不可用：请检查 MIDI 驱动（" + error.getMessage() + "）";
}

std::vector<std::string> WinMmBackend::PortNames() {
  // WinMM numbers its devices 0 to count - 1, as RtMidi does.
  std::vector<NamedDevice> devices;
  const UINT count = midiInGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    NamedDevice named;
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(device, &caps, sizeof caps) == MMSYSERR_NOERROR) {
      named.name = Utf8OfWide(std::wstring_view(caps.szPname, wcsnlen(caps.szPname, MAXPNAMELEN)));
      named.key = InterfacePathOf(device);
    }
    devices.push_back(std::move(named));
  }
  return labels_.Label(devices);
}

}  // namespace vemo
