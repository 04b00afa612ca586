// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/key_map_presets.h"

#include <QCoreApplication>
#include <QFile>

#include <array>

#include "app/language.h"

// Resources of a static library must be registered by hand, and from the global namespace.
static void InitKeyMapPresetResources() { Q_INIT_RESOURCE(key_map_presets); }

namespace vemo {

std::span<const KeyMapPreset> KeyMapPresets() {
  static const std::array<KeyMapPreset, 4> presets = {{
      {QString::fromUtf8(QT_TRANSLATE_NOOP("vemo", "原神 · 风物之诗琴 21 键")),
       QStringLiteral(":/vemo/presets/genshin_lyre_21.txt")},
      {QString::fromUtf8(QT_TRANSLATE_NOOP("vemo", "光·遇 · 15 键")), QStringLiteral(":/vemo/presets/sky_15.txt")},
      {QString::fromUtf8(QT_TRANSLATE_NOOP("vemo", "Roblox 钢琴 · 61 键（含延音踏板）")),
       QStringLiteral(":/vemo/presets/roblox_piano_61.txt")},
      {QString::fromUtf8(QT_TRANSLATE_NOOP("vemo", "燕云十六声 · 36 键")),
       QStringLiteral(":/vemo/presets/where_winds_meet_36.txt")},
  }};
  return presets;
}

QString KeyMapPresetTitle(const KeyMapPreset& preset) {
  return QCoreApplication::translate("vemo", preset.title.toUtf8().constData());
}

QString KeyMapPresetText(const KeyMapPreset& preset) {
  static const bool registered = (InitKeyMapPresetResources(), true);
  static_cast<void>(registered);
  // The same lines, with comments in the window's language.
  QFile file(CurrentLanguage() == Language::Chinese
                 ? preset.resource
                 : QString(preset.resource).replace(QStringLiteral(".txt"), QStringLiteral(".en.txt")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace vemo
