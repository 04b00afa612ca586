// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Port names as users know them, for services that name devices by product alone (the Windows
// multimedia API): two devices of the same product are told apart as "Name" and "Name (2)",
// and a device keeps its name while it stays plugged in, whatever else comes or goes, so that
// an open port that vanishes is noticed and is found again by its name when it returns.

#include <map>
#include <string>
#include <vector>

namespace vemo {

struct NamedDevice {
  std::string name;  // the product name, UTF-8
  std::string key;   // what identifies this very device (Windows: its device interface path);
                     // empty when the service does not say
};

class PortLabels {
 public:
  // One name per device, in the same order. A device whose key was labelled in the previous
  // call keeps its name; the others get their product name, or the first of "name (2)",
  // "name (3)", ... that no other device present has. Empty product names stay empty.
  std::vector<std::string> Label(const std::vector<NamedDevice>& devices);

 private:
  struct Given {
    std::string name;   // the product name it was made from
    std::string label;
  };
  std::map<std::string, Given> given_;  // by device key: the devices of the previous call
};

}  // namespace vemo
