// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

namespace vemo {

std::unique_ptr<QTranslator> LoadQtTranslations() {
  const QStringList folders{QStringLiteral(":/qt-translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
  auto translator = std::make_unique<QTranslator>();
  for (const QString& folder : folders) {
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) return translator;
  }
  return nullptr;
}

}  // namespace vemo
