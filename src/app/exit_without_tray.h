// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What closing the window offers when no tray shows vemo's icon (GNOME without the
// AppIndicator extension): hiding would leave no way back and no "退出", so the close asks
// whether to end vemo or to minimise it, and says how to get a tray on GNOME.

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace vemo {

// The Debian package that gives GNOME Shell a tray.
inline constexpr char kGnomeTrayPackage[] = "gnome-shell-extension-appindicator";

// The question, not yet shown. Its button with the AcceptRole ("退出") ends vemo; the other
// ("最小化", also Esc) keeps it running minimised.
std::unique_ptr<QMessageBox> MakeExitWithoutTrayBox(QWidget* parent = nullptr);

// Shows the question; true when the user chose to end vemo.
bool AskExitWithoutTray(QWidget* parent);

}  // namespace vemo
