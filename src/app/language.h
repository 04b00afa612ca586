// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's language. vemo's texts are written in Chinese in the source, and shown so under
// a Chinese locale; under every other locale they are shown in English, from the catalogue
// compiled from translations/vemo_en.ts and embedded in the program (":/i18n/vemo_en.qm").
// Texts that the platform layer makes (it has no Qt) are translated where the window shows
// them (platform_texts.h).
//
// Threading: chosen once at start, on the main thread, before any window is built; read from
// that thread.

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace vemo {

enum class Language { Chinese, English };

// Chinese for any Chinese locale (zh_CN, zh_TW, ...), English for any other.
Language LanguageOf(const QLocale& locale);
// The language of the desktop: its first language for messages (Linux: LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG; Windows: the display language), which may differ from its formats'.
Language SystemLanguage();

// The language texts are shown in now; Chinese until SetLanguage says otherwise.
Language CurrentLanguage();
void SetLanguage(Language language);

// vemo's catalogue for `language`, loaded but not installed: nullptr for Chinese, whose texts
// are the source's own, and when the catalogue is missing from the program.
std::unique_ptr<QTranslator> LoadVemoTranslations(Language language);

// Makes `language` the window's: installs vemo's catalogue for it, and for Chinese Qt's own (its
// buttons and menus, English by themselves), until this object goes. Without the catalogue the
// texts stay Chinese. Needs a QCoreApplication.
class InstalledLanguage {
 public:
  explicit InstalledLanguage(Language language);
  ~InstalledLanguage();
  InstalledLanguage(const InstalledLanguage&) = delete;
  InstalledLanguage& operator=(const InstalledLanguage&) = delete;

 private:
  std::unique_ptr<QTranslator> vemoTexts_;
  std::unique_ptr<QTranslator> qtTexts_;
};

}  // namespace vemo
