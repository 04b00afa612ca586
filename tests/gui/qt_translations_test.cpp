// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the window's language: the buttons of a message box and the editor's
// context menu.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <algorithm>
#include <memory>

#include "app/qt_translations.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

// Every text is copied into a QString while the translator is installed and compared only after it
// is removed, so a failed expectation cannot leave Chinese texts behind for other tests sharing
// the application.
TEST(QtTranslations, MessageBoxButtonsAndTheEditorsMenuSpeakChinese) {
  test::EnsureApplication();
  const std::unique_ptr<QTranslator> translator = LoadQtTranslations();
  ASSERT_NE(translator, nullptr) << "qtbase_zh_CN.qm not found (Debian: qt6-translations-l10n)";
  ASSERT_TRUE(QCoreApplication::installTranslator(translator.get()));

  // Built after the installation because the standard buttons take their translated text when they
  // are created; the box need not be shown.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("vemo"), QStringLiteral("x"), QMessageBox::Ok | QMessageBox::Cancel);
  const QString ok = box.button(QMessageBox::Ok)->text();
  const QString cancel = box.button(QMessageBox::Cancel)->text();

  QPlainTextEdit editor;
  // The caller owns this menu; declared after the editor, it is destroyed before it.
  const std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
  QStringList items;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) items << action->text();
  }
  QCoreApplication::removeTranslator(translator.get());

  EXPECT_EQ(ok, QStringLiteral("确定"));
  EXPECT_EQ(cancel, QStringLiteral("取消"));
  // Compared as prefixes, since Qt may append a tab and the shortcut, as in "复制(&C)\tCtrl+C".
  for (const char* expected : {"撤消(&U)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "全选"}) {
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [&](const QString& item) { return item.startsWith(QString::fromUtf8(expected)); }))
        << expected << " not in: " << items.join(u'|').toStdString();
  }
}

}  // namespace
}  // namespace vemo
