// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an error reaches the user: a message box with the program's title as caption, an error
// icon and the message. Handlers catch their exceptions and come here; the program runs on.

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace vemo {

// The program's title, taken from the executable's name ("vemo"); the tray tip and the caption
// of error boxes.
QString ApplicationTitle();

// The message as the box shows it: a full stop is appended when the code of the last character
// is above that of "." (so "!", ")" or an existing "." stay the last character).
QString ErrorBoxText(const QString& message);

// The box itself, not yet shown.
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& message, QWidget* parent = nullptr);

}  // namespace vemo
