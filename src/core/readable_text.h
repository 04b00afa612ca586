// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names that services hand out as bytes (a MIDI port's name), shown to the user. The bytes
// stay the name; this is only how it is shown.

#include <string>
#include <string_view>

namespace vemo {

// The bytes as UTF-8 text: valid UTF-8 as it is, each byte that is not part of a valid
// sequence as "\xHH" (upper-case hex), so that two names that differ only there still look
// different. The result is always valid UTF-8.
std::string ReadableUtf8(std::string_view bytes);

}  // namespace vemo
