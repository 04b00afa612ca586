// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vemo's command line: --help and --version print and end the program; one argument that is
// not an option names a MIDI file to play (the file manager's "Open with"); any other
// argument is an error with a short usage message. Qt's own "-session NAME", which a desktop's session
// manager adds when it restores vemo at log-in, is let through to Qt.

#include <optional>
#include <string>

namespace vemo {

// Runs before anything needs a display. Returns the exit status when the program should end
// now (0 after --help or --version, 2 after a bad argument); nothing when it should start.
std::optional<int> HandleCommandLine(int argc, const char* const argv[]);

// The MIDI file the command line names, as given; nothing when none.
std::optional<std::string> MidiFileArgument(int argc, const char* const argv[]);

}  // namespace vemo
