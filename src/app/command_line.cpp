// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <memory>
#include <string_view>

#include "app/language.h"

namespace vemo {

namespace {

// Runs before any QCoreApplication: the catalogue is asked directly.
class Texts {
 public:
  Texts() : translator_(LoadVemoTranslations(SystemLanguage())) {}
  QString operator()(const char* source) const {
    const QString translated = translator_ ? translator_->translate("vemo", source) : QString();
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
  }

 private:
  std::unique_ptr<QTranslator> translator_;
};

const char* const kUsage = QT_TRANSLATE_NOOP("vemo", "用法：vemo [--help | --version | MIDI文件]\n");

bool IsFileArgument(std::string_view argument) { return !argument.empty() && argument.front() != '-'; }

}  // namespace

std::optional<int> HandleCommandLine(int argc, const char* const argv[]) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    const Texts text;
    std::printf("%s%s", qUtf8Printable(text(kUsage)),
                qUtf8Printable(text(
                    QT_TRANSLATE_NOOP("vemo",
                                      "把 MIDI 输入变成按键，送到有焦点的窗口。不带参数时打开窗口并在系统托盘中运行。\n"
                                      "给出 MIDI 文件时在播放器中打开它（vemo 已在运行时交给运行中的 vemo）。\n"
                                      "  -h, --help     显示本帮助后退出\n"
                                      "      --version  显示版本后退出\n"))));
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::printf("vemo %s\n", VEMO_VERSION);
    return 0;
  }
  if (argc == 2 && IsFileArgument(first)) return std::nullopt;
  const bool session = first == "-session" && argc >= 3;
  if (session && argc == 3) return std::nullopt;
  // The first argument that is not understood: after a known one, the one that follows it.
  const bool known = session || first == "--help" || first == "-h" || first == "--version";
  const std::string_view wrong = argv[known ? (session ? 3 : 2) : 1];
  const Texts text;
  std::fprintf(stderr, "%s%s",
               qUtf8Printable(text(QT_TRANSLATE_NOOP("vemo", "vemo：无法识别的参数“%1”\n"))
                                  .arg(QString::fromUtf8(wrong.data(), static_cast<qsizetype>(wrong.size())))),
               qUtf8Printable(text(kUsage)));
  return 2;
}

std::optional<std::string> MidiFileArgument(int argc, const char* const argv[]) {
  if (argc == 2 && IsFileArgument(argv[1])) return std::string(argv[1]);
  return std::nullopt;
}

}  // namespace vemo
