// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform layer's messages in the window's language. That layer has no Qt and writes its
// messages in Chinese, with names and reasons put in (a path, a port, errno's words). Here each
// message is listed once as a pattern, "%1" where something is put in, so that Qt's tools
// translate it like the window's own texts; a message is matched against the patterns where the
// window shows it, and what was put in is translated in turn. A message that matches no pattern
// is shown as it came. A test checks that every Chinese text of src/platform is listed.
//
// Threading: the window's thread (Qt's translators).

#include <QString>
#include <QStringList>

#include <span>

namespace vemo {

// In Chinese: `text` itself. In English: the translation of the pattern it matches.
QString TranslatedPlatformText(const QString& text);
QStringList TranslatedPlatformTexts(const QStringList& texts);

// The patterns, as the platform layer writes them (for the tests).
std::span<const char* const> PlatformTextPatterns();

}  // namespace vemo
