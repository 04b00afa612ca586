// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exit_without_tray.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/error_message.h"

namespace vemo {

std::unique_ptr<QMessageBox> MakeExitWithoutTrayBox(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::Question, ApplicationTitle(),
      QCoreApplication::translate("vemo", "没有系统托盘，vemo 无法隐藏到托盘。要退出 vemo 吗？"), QMessageBox::NoButton,
      parent);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(
      QCoreApplication::translate("vemo",
                                  "最小化后 vemo 继续把 MIDI 转为按键。在 GNOME 上要显示托盘：安装软件包 %1，"
                                  "然后在“扩展”应用中启用 AppIndicator 扩展（可能需要重新登录）。")
          .arg(QString::fromLatin1(kGnomeTrayPackage)));
  QPushButton* exit = box->addButton(QCoreApplication::translate("vemo", "退出"), QMessageBox::AcceptRole);
  exit->setObjectName(QStringLiteral("exitButton"));
  QPushButton* minimise = box->addButton(QCoreApplication::translate("vemo", "最小化"), QMessageBox::RejectRole);
  minimise->setObjectName(QStringLiteral("minimiseButton"));
  box->setDefaultButton(exit);
  box->setEscapeButton(minimise);
  return box;
}

bool AskExitWithoutTray(QWidget* parent) {
  const auto box = MakeExitWithoutTrayBox(parent);
  box->exec();
  return box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
}

}  // namespace vemo
