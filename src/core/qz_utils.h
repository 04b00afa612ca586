// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text and array toolkit the key map parser is built from. Texts are UTF-16, one code unit
// per character, compared exactly (no locale); positions are 1-based. Routines that produce
// an array or a pair of texts write into the caller's variables, replacing what they held.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemo {

using TStringArray = std::vector<std::u16string>;

// A broken contract of the toolkit. what() is always "Assertion failure"; where the check
// sits is kept apart so the message stays the same on every build. (The builtins rather than
// std::source_location: clang 14 with this standard library lacks the latter.)
class EAssertionFailed : public std::logic_error {
 public:
  explicit EAssertionFailed(const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : std::logic_error("Assertion failure"), file_(file), line_(line) {}
  const char* File() const noexcept { return file_; }
  int Line() const noexcept { return line_; }

 private:
  const char* file_;
  int line_;
};

// Throws EAssertionFailed, naming the caller's position, when the condition does not hold.
inline void QzAssert(bool condition, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
  if (!condition) throw EAssertionFailed(file, line);
}

// Appends one element: the array becomes exactly one longer.
void Append(TStringArray& array, std::u16string_view value);
void Clear(TStringArray& array);

// New length for an array filled slot by slot once slot n is needed: unchanged while n is
// below the length, then 4, doubling below 100, then 1.2 times (truncated).
template <typename T, typename Alloc>
std::size_t NextCapacity(const std::vector<T, Alloc>& array, std::size_t n) {
  const std::uint64_t length = array.size();
  if (n < length) return static_cast<std::size_t>(length);
  if (length < 4) return 4;
  if (length < 100) return static_cast<std::size_t>(2 * length);
  return static_cast<std::size_t>((6 * length) / 5);
}

// Pieces of text between occurrences of separator (1 to 255 characters). The empty text
// gives no pieces; a text ending in the separator gives a last, empty piece.
void SplitString(std::u16string_view text, std::u16string_view separator, TStringArray& result);

// Every element trimmed of U+0020 at both ends; the ones left empty are dropped.
void CleanStrings(const TStringArray& source, TStringArray& result);

// text without ch at either end.
std::u16string TrimChar(std::u16string_view text, char16_t ch);

// left = text before the first separator, right = text after it. Without an occurrence, left
// is empty and right is the whole text. The separator must not be empty.
void SplitAt(std::u16string_view text, std::u16string_view separator, std::u16string& left,
             std::u16string& right);

// Case mapping of the ASCII letters only.
std::u16string AsciiUpperCase(std::u16string_view text);
std::u16string AsciiLowerCase(std::u16string_view text);

void ZeroBytes(void* block, std::size_t count);
// 0 when the count bytes are equal, non-zero otherwise.
int CompareBytes(const void* a, const void* b, std::size_t count);

// -1 when text or pattern is empty, 0 when the pattern does not occur, else the 1-based
// position of its first occurrence (case-sensitive).
std::int32_t FindSubstring(std::u16string_view text, std::u16string_view pattern);

// Rotate-and-xor checksum of a block of bytes; a cheap filter in front of the comparison of
// a search candidate.
std::uint32_t ScanChecksum(const void* data, std::size_t length);

// value clamped between the bounds; the bounds may come in either order.
std::int32_t ClampInt(std::int32_t value, std::int32_t lo, std::int32_t hi);

// One forward search of a pattern in a text. It jumps between occurrences of the pattern's
// first character, checks the second, filters the rest with ScanChecksum and confirms a
// checksum hit by comparing the characters, so it never reports an occurrence that is not
// there. Both views must outlive the scanner.
class TqzStringScanHelper {
 public:
  // Requires a pattern of 1 to 32,768 characters and a text at least as long, no longer than
  // 2^31 - 1 characters. start is a 1-based position, clamped into the valid range.
  TqzStringScanHelper(std::u16string_view pattern, std::u16string_view text, std::int32_t start);

  // Finds the first occurrence from the start position; position is its 1-based position in
  // the text, 0 when there is none.
  bool Scan(std::int32_t& position);

  std::int32_t Index() const { return index_; }
  std::int32_t WindowOffset() const { return windowOffset_; }
  std::uint32_t PatternChecksum() const { return patternChecksum_; }

 private:
  bool CandidatePasses(std::int32_t windowIndex) const;

  std::int32_t windowOffset_ = 0;     // characters of the text before the search window
  const char16_t* window_ = nullptr;  // first character of the window
  std::int32_t windowLength_ = 0;     // characters from the window start to the text end
  std::int32_t candidates_ = 0;       // window positions where the whole pattern fits
  std::u16string_view pattern_;
  std::uint32_t patternChecksum_ = 0;  // checksum of the pattern's characters 2..m
  std::uint16_t patternLength_ = 0;
  std::uint16_t checksumBytes_ = 0;  // (m - 1) * 2
  std::int32_t index_ = -1;          // -1 before the scan and once nothing more is found
};

}  // namespace vemo
