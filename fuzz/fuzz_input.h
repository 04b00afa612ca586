// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns fuzzer bytes into UTF-16 text: two bytes per code unit, so every code unit (CR, LF,
// NUL, lone surrogates, "=") is reachable.

#include <cstddef>
#include <cstdint>
#include <string>

inline std::u16string TextFromBytes(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return text;
}
