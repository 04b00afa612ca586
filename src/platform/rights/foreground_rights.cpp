// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rights/foreground_rights.h"

namespace vemo {

ForegroundVerdict JudgeForeground(ProcessRightsQuery& query, const ForegroundVerdict& previous) {
  const ForegroundProcess front = query.Foreground();
  if (!front.exists || front.own) return previous;
  const std::optional<std::uint32_t> own = query.OwnIntegrity();
  if (!own) return {};  // nothing to compare with: no warning rather than a wrong one
  // A process that will not even say its level has more rights than ours, unless nothing
  // ranks above us anyway.
  const bool higher = front.integrity ? *front.integrity > *own : *own < kSystemIntegrity;
  if (!higher) return {};
  return {true, front.title};
}

}  // namespace vemo
