// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_output_news.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace vemo {

KeyOutputNews::KeyOutputNews(KeyOutput& output, QObject* parent) : QObject(parent), output_(output) {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &KeyOutputNews::Follow);
  }
  Follow();
}

void KeyOutputNews::Follow() {
  const int descriptor = output_.NewsNotice();
  if (descriptor == descriptor_) return;
  // Never left on a descriptor that was closed: polling it would wake the loop for ever.
  notifier_.reset();
  descriptor_ = descriptor;
  if (descriptor < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    output_.TakeNews();
    Follow();
  });
}

}  // namespace vemo
