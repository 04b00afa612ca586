// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/system_keyboard_layout.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vemo {
namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;  // the real one is a few hundred bytes

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as the shell reads a plain word or a quoted one: "fr", 'fr', fr.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
    const auto close = value.find(value.front(), 1);
    return value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return value.substr(0, value.find_first_of(" \t#"));
}

}  // namespace

std::optional<KeyboardNames> KeyboardNamesFromText(const std::string& text) {
  KeyboardNames names;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (line.starts_with("export ")) line = Trimmed(line.substr(7));
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string value = Unquoted(line.substr(equals + 1));
    if (name == "XKBMODEL") names.model = value;
    else if (name == "XKBLAYOUT") names.layout = value;
    else if (name == "XKBVARIANT") names.variant = value;
    else if (name == "XKBOPTIONS") names.options = value;
  }
  if (names.layout.empty()) return std::nullopt;
  return names;
}

std::optional<KeyboardNames> SystemKeyboardNames(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;  // a FIFO would block
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string text(kMaxFileSize, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return KeyboardNamesFromText(text);
}

std::optional<KeyPositions> SystemKeyPositions(const std::string& path) {
  const std::optional<KeyboardNames> names = SystemKeyboardNames(path);
  if (!names) return std::nullopt;
  return KeyPositionsFromNames(*names);
}

const KeyPositions* SystemKeyboardLayout::Current() {
  if (!built_) {
    built_ = true;
    positions_ = KeyPositionsFromNames(names_);
  }
  return positions_ ? &*positions_ : nullptr;
}

}  // namespace vemo
