// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/open_file_dialog.h"

#include <QDir>

#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

namespace vemo {

std::optional<QString> AskForMidiFile(quintptr owner, const QString& title, const QString& folder) {
  std::vector<wchar_t> path(32768, L'\0');  // the longest path Windows takes
  const std::wstring titleText = title.toStdWString();
  const std::wstring folderText = QDir::toNativeSeparators(folder).toStdWString();
  // Pairs of name and pattern, each ending in a NUL, the list in two.
  static constexpr wchar_t kFilter[] = L"MIDI (*.mid;*.midi;*.smf;*.kar)\0*.mid;*.midi;*.smf;*.kar\0*.*\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = reinterpret_cast<HWND>(owner);
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = titleText.c_str();
  dialog.lpstrInitialDir = folderText.empty() ? nullptr : folderText.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return QDir::fromNativeSeparators(QString::fromWCharArray(path.data()));
}

}  // namespace vemo
