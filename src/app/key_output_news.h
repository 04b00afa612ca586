// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Takes in the key output's news (KeyOutput::NewsNotice) when it arrives between keystrokes:
// the X server's word that a release of the last burst arrived reaches the key guard then,
// and not only with the next note. Nothing is read while nothing arrives. The descriptor is
// looked at again each time the event loop is about to wait, since a reconnecting output
// changes it. Lives on the window's thread, like the output.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

#include "core/key_output.h"

namespace vemo {

class KeyOutputNews : public QObject {
  Q_OBJECT

 public:
  // `output` must outlive this.
  explicit KeyOutputNews(KeyOutput& output, QObject* parent = nullptr);

 private:
  void Follow();

  KeyOutput& output_;
  int descriptor_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vemo
