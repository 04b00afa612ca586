// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a second start of vemo reaches the first: the first listens, the second rings. On Unix a
// local socket in the user's runtime folder, on Windows a message to the first's windows.
// Runs on the Qt thread.

#include <QString>

#include <functional>
#include <memory>

#include "platform/result.h"

namespace vemo {

class InstanceDoorbell {
 public:
  // `key` tells apart the instances of different users, sessions and settings folders;
  // `folder` is a folder only this user can write to (may be unused).
  static std::unique_ptr<InstanceDoorbell> Create(const QString& key, const QString& folder);
  virtual ~InstanceDoorbell() = default;

  // The first instance: calls `rung` whenever a later start rings. Replaces what a crashed
  // first instance left. Fails when later starts cannot ring.
  virtual Result Listen(std::function<void()> rung) = 0;
  // A later start: true when the first instance heard it.
  virtual bool Ring() = 0;
};

}  // namespace vemo
