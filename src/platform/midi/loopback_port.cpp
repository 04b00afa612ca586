// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/loopback_port.h"

namespace vemo {

bool NamesAlsaLoopback(std::string_view portName) { return portName.find("Midi Through") != std::string_view::npos; }

}  // namespace vemo
