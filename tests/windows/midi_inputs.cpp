// SPDX-License-Identifier: GPL-3.0-or-later
// vemo_midi_inputs: prints how many MIDI input devices Windows (or Wine) offers, then their
// names, one a line. scripts/test-windows-app checks with it that what vemo.exe's port list
// shows is what the system has.

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

int main() {
  const UINT count = midiInGetNumDevs();
  std::printf("%u\n", count);
  for (UINT device = 0; device < count; ++device) {
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    char name[3 * MAXPNAMELEN] = "";
    WideCharToMultiByte(CP_UTF8, 0, caps.szPname, -1, name, sizeof name, nullptr, nullptr);
    std::printf("%s\n", name);
  }
  return 0;
}
