// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/port_labels.h"

#include <set>

namespace vemo {

std::vector<std::string> PortLabels::Label(const std::vector<NamedDevice>& devices) {
  std::vector<std::string> labels(devices.size());
  std::vector<bool> done(devices.size(), false);
  std::set<std::string> taken;
  // First the devices that were there before: they keep what they had.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const NamedDevice& device = devices[i];
    if (device.key.empty() || device.name.empty()) continue;
    const auto found = given_.find(device.key);
    if (found == given_.end() || found->second.name != device.name) continue;
    if (!taken.insert(found->second.label).second) continue;  // the same key twice: relabel
    labels[i] = found->second.label;
    done[i] = true;
  }
  // Then the new ones, in the service's order.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string& name = devices[i].name;
    if (done[i] || name.empty()) continue;
    std::string label = name;
    for (int n = 2; taken.count(label) != 0; ++n) label = name + " (" + std::to_string(n) + ")";
    taken.insert(label);
    labels[i] = std::move(label);
  }
  given_.clear();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i].key.empty() && !labels[i].empty()) given_[devices[i].key] = {devices[i].name, labels[i]};
  }
  return labels;
}

}  // namespace vemo
