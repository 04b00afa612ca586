// SPDX-License-Identifier: GPL-3.0-or-later
// Port names for devices that the service names by product alone (Windows' MIDI devices).

#include "platform/midi/port_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemo {
namespace {

using Names = std::vector<std::string>;

TEST(PortLabels, ProductNamesWithoutNumbersAndSameNamedDevicesApart) {
  struct Case {
    const char* what;
    std::vector<NamedDevice> devices;
    Names labels;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"distinct products keep their names",
       {{"USB MIDI Keyboard", "k1"}, {"电钢琴", "p1"}},
       {"USB MIDI Keyboard", "电钢琴"}},
      {"two of one product",
       {{"USB MIDI", "a"}, {"Other", "o"}, {"USB MIDI", "b"}},
       {"USB MIDI", "Other", "USB MIDI (2)"}},
      {"three of one product, no keys from the driver",
       {{"X", ""}, {"X", ""}, {"X", ""}},
       {"X", "X (2)", "X (3)"}},
      {"a product whose own name looks numbered",
       {{"X (2)", "a"}, {"X", "b"}, {"X", "c"}},
       {"X (2)", "X", "X (3)"}},
      {"a device without a name stays unnamed", {{"", "a"}, {"Y", "b"}}, {"", "Y"}},
  };
  for (const Case& c : cases) {
    PortLabels labels;
    EXPECT_EQ(labels.Label(c.devices), c.labels) << c.what;
  }
}

TEST(PortLabels, ADeviceKeepsItsNameWhileItStaysPluggedIn) {
  PortLabels labels;
  ASSERT_EQ(labels.Label({{"USB MIDI", "first"}, {"USB MIDI", "second"}}),
            (Names{"USB MIDI", "USB MIDI (2)"}));

  // The first one is unplugged: the second must not take its name, or vemo would think the
  // open port still there.
  EXPECT_EQ(labels.Label({{"USB MIDI", "second"}}), (Names{"USB MIDI (2)"}));
  // It comes back, in another place of the list: it gets its name again.
  EXPECT_EQ(labels.Label({{"USB MIDI", "second"}, {"USB MIDI", "first"}}),
            (Names{"USB MIDI (2)", "USB MIDI"}));
  // A third one takes the first free name.
  EXPECT_EQ(labels.Label({{"USB MIDI", "third"}, {"USB MIDI", "second"}, {"USB MIDI", "first"}}),
            (Names{"USB MIDI (3)", "USB MIDI (2)", "USB MIDI"}));
  // Devices that are gone are forgotten: a later one may have their name.
  EXPECT_EQ(labels.Label({{"USB MIDI", "fourth"}}), (Names{"USB MIDI"}));
  // A driver that reports one key twice gets two names all the same.
  EXPECT_EQ(labels.Label({{"USB MIDI", "fourth"}, {"USB MIDI", "fourth"}}),
            (Names{"USB MIDI", "USB MIDI (2)"}));
}

}  // namespace
}  // namespace vemo
