// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (the buttons of message boxes, the editor's context menu) in Simplified
// Chinese, for the Chinese window (language.h); in English they need no catalogue.

#include <QTranslator>

#include <memory>

namespace vemo {

// Qt's Chinese catalogue, loaded but not installed; nullptr when none is found. Looked for in
// the program's resources (":/qt-translations", where a build without system catalogues puts
// them, as on Windows), then in Qt's translations folder (Debian: qt6-translations-l10n),
// then in "translations" beside the program.
std::unique_ptr<QTranslator> LoadQtTranslations();

}  // namespace vemo
