// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows gives names as UTF-16 (wchar_t); vemo passes them on as UTF-8. Windows only.

#include <windows.h>

#include <string>
#include <string_view>

namespace vemo {

inline std::string Utf8OfWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace vemo
