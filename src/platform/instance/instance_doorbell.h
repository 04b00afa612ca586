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

  // The first instance: calls `rung` whenever a later start rings, with the activation token
  // that start passed on (empty: none). Replaces what a crashed first instance left. Fails
  // when later starts cannot ring.
  virtual Result Listen(std::function<void(const QString& activationToken)> rung) = 0;
  // A later start: true when the first instance heard it. `activationToken` is the desktop's
  // xdg-activation token of this start, which lets the first one take the focus on Wayland;
  // one that is not 1-255 printable ASCII characters without spaces is not passed on.
  virtual bool Ring(const QString& activationToken) = 0;
};

}  // namespace vemo
