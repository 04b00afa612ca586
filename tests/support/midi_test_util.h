// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the MIDI input tests: running the Qt event loop until something happened, and
// a recorder that takes every event the component announces.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/midi/midi_input.h"

namespace vemo::test {

// Runs the Qt event loop until done() or the time-out; false on time-out.
template <class Predicate>
bool RunUntil(Predicate done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  QTimer tick;  // bounds each wait for events
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the Qt event loop for a while (to see that nothing more arrives).
inline void RunFor(std::chrono::milliseconds time) {
  RunUntil([] { return false; }, time);
}

struct Event {
  std::uint8_t status = 0;
  std::uint8_t firstData = 0;
  std::uint8_t secondData = 0;
  std::vector<std::uint8_t> sysex;
  friend bool operator==(const Event&, const Event&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Event& e) {
    out << std::hex << "{" << int{e.status} << " " << int{e.firstData} << " " << int{e.secondData};
    if (!e.sysex.empty()) {
      out << " sysex";
      for (auto byte : e.sysex) out << " " << int{byte};
    }
    return out << "}" << std::dec;
  }
};

// Takes one event per OnMidiInput, as the application does, and notes the thread it ran on.
class Recorder {
 public:
  explicit Recorder(TMidiInput& input) : input_(input) {
    QObject::connect(&input, &TMidiInput::OnMidiInput, &context_, [this] {
      ++notifications;
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
      auto event = input_.TakeEvent();
      if (event == nullptr) {
        ++empty;
        return;
      }
      events.push_back({event->Status, event->FirstData, event->SecondData, event->Sysex});
      timeStamps.push_back(event->TimeStamp);
    });
    QObject::connect(&input, &TMidiInput::OnOverflow, &context_, [this] { ++overflows; });
    QObject::connect(&input, &TMidiInput::PortsChanged, &context_, [this] { ++portsChanged; });
    QObject::connect(&input, &TMidiInput::OpenPortLost, &context_, [this] {
      ++lost;
      eventsAtLoss = events.size();
    });
  }

  std::vector<Event> events;
  std::vector<std::uint32_t> timeStamps;
  int notifications = 0;
  int offThread = 0;  // notifications that ran on another thread than the Qt one
  int empty = 0;      // notifications that found no event
  int overflows = 0;
  int portsChanged = 0;
  int lost = 0;
  std::size_t eventsAtLoss = 0;

 private:
  TMidiInput& input_;
  QObject context_;
};

}  // namespace vemo::test
