// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vemo's command line: --help and --version print and end the program; any other argument is
// an error with a short usage message. Qt's own "-session NAME", which a desktop's session
// manager adds when it restores vemo at log-in, is let through to Qt.

#include <optional>

namespace vemo {

// Runs before anything needs a display. Returns the exit status when the program should end
// now (0 after --help or --version, 2 after a bad argument); nothing when it should start.
std::optional<int> HandleCommandLine(int argc, const char* const argv[]);

}  // namespace vemo
