// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/language.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/qt_translations.h"

namespace vemo {

namespace {

// Holds the language of the window's texts and installs the translators that go with it. The value
// starts as Chinese, the language the source texts are written in, which needs no translation file
// of its own. An InstalledLanguage sets the value and installs its translators when made, and
// undoes both when destroyed.
Language current = Language::Chinese;

}  // namespace

Language LanguageOf(const QLocale& locale) {
  return locale.language() == QLocale::Chinese ? Language::Chinese : Language::English;
}

Language SystemLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  // The first entry is the user's preferred display language, which can differ from the locale
  // used for formats; that locale serves only when the list is empty.
  return LanguageOf(languages.isEmpty() ? QLocale::system() : QLocale(languages.first()));
}

Language CurrentLanguage() { return current; }

void SetLanguage(Language language) { current = language; }

std::unique_ptr<QTranslator> LoadVemoTranslations(Language language) {
  if (language == Language::Chinese) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral(":/i18n/vemo_en.qm"))) return nullptr;
  return translator;
}

InstalledLanguage::InstalledLanguage(Language language)
    : vemoTexts_(LoadVemoTranslations(language)),
      qtTexts_(language == Language::Chinese ? LoadQtTranslations() : nullptr) {
  // The language is recorded only if its texts could be loaded. If the English file fails to load,
  // the value stays Chinese, matching the untranslated texts the user will see.
  SetLanguage(vemoTexts_ != nullptr || language == Language::Chinese ? language : Language::Chinese);
  if (vemoTexts_) QCoreApplication::installTranslator(vemoTexts_.get());
  if (qtTexts_) QCoreApplication::installTranslator(qtTexts_.get());
}

InstalledLanguage::~InstalledLanguage() {
  // Taken out before the members are destroyed, so the application no longer refers to them.
  if (qtTexts_) QCoreApplication::removeTranslator(qtTexts_.get());
  if (vemoTexts_) QCoreApplication::removeTranslator(vemoTexts_.get());
  SetLanguage(Language::Chinese);
}

}  // namespace vemo
