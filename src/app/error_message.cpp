// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/error_message.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace vemo {

QString ApplicationTitle() {
  // Qt derives it from the executable's file name unless the program sets it; vemo never does.
  return QCoreApplication::applicationName();
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') {
    return message + u'.';
  }
  return message;
}

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& message, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, ApplicationTitle(),
                                           ErrorBoxText(message), QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace vemo
