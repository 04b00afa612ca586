// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/bridged_port.h"

namespace vemo {

std::string AlsaPortCopiedBy(std::string_view jackPortName) {
  std::string_view rest = jackPortName;
  if (!rest.starts_with(kPipeWireBridgeClient) || rest.substr(kPipeWireBridgeClient.size(), 1) != ":") return {};
  rest.remove_prefix(kPipeWireBridgeClient.size() + 1);
  // "<client>:(capture_<n>) <port>"
  constexpr std::string_view kNumbered = ":(capture_";
  if (const std::size_t at = rest.find(kNumbered); at != std::string_view::npos) {
    std::string_view after = rest.substr(at + kNumbered.size());
    std::size_t digits = 0;
    while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
    if (digits > 0 && after.substr(digits, 2) == ") " && after.size() > digits + 2) {
      return std::string(after.substr(digits + 2));
    }
  }
  // "<port> (capture)"
  constexpr std::string_view kSuffix = " (capture)";
  if (rest.size() > kSuffix.size() && rest.ends_with(kSuffix)) {
    return std::string(rest.substr(0, rest.size() - kSuffix.size()));
  }
  return {};
}

}  // namespace vemo
