// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/qz_utils.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace vemo {

namespace {

// The checksum walks bytes; characters are fed as their two bytes, low byte first, so the
// result is the same on any host byte order.
template <typename ByteAt>
std::uint32_t Checksum(std::size_t length, ByteAt byteAt) {
  if (length == 0) return 0;
  const auto n = static_cast<std::uint32_t>(length);
  std::uint32_t h = std::rotl(n, static_cast<int>(n % 32));
  for (std::size_t k = 0; k < length; ++k) {
    h ^= byteAt(k);
    h = std::rotl(h, static_cast<int>((h & 0xFFu) % 32));
    h ^= static_cast<std::uint32_t>(length - k) & 0xFFu;  // bytes not yet consumed, this one included
  }
  return h;
}

std::uint32_t CharsChecksum(const char16_t* chars, std::size_t count) {
  return Checksum(count * 2, [chars](std::size_t k) -> std::uint32_t {
    const auto c = static_cast<std::uint32_t>(chars[k / 2]);
    return (k % 2 == 0) ? (c & 0xFFu) : (c >> 8);
  });
}

constexpr std::size_t kSplitReserve = 1000;  // a map of up to 1000 lines costs one allocation
constexpr std::size_t kMaxPattern = 32768;   // (m - 1) * 2 checksum bytes must fit 16 bits

}  // namespace

void Append(TStringArray& array, std::u16string_view value) { array.emplace_back(value); }

void Clear(TStringArray& array) { array.clear(); }

void SplitString(std::u16string_view text, std::u16string_view separator, TStringArray& result) {
  if (text.empty()) {
    result.clear();
    return;
  }
  QzAssert(!separator.empty() && separator.size() <= 255);

  // Filled into a local first: the text may view into the caller's result.
  TStringArray pieces(kSplitReserve);
  std::size_t count = 0;
  auto addPiece = [&](std::size_t from, std::size_t to) {  // 0-based, [from, to)
    if (pieces.size() <= count) pieces.resize(NextCapacity(pieces, count));
    // A piece whose end lies before its start (overlapping occurrences) is empty.
    if (to > from) {
      pieces[count].assign(text.substr(from, to - from));
    }
    ++count;
  };

  const std::size_t m = separator.size();
  const char16_t first = separator.front();
  std::size_t start = 0;
  // Examination goes on right after each hit, not behind the separator, so occurrences may
  // overlap: "aa" in "aaa" counts twice.
  for (std::size_t i = text.find(first); i != std::u16string_view::npos && i + m <= text.size();
       i = text.find(first, i + 1)) {
    if (m >= 2 && CompareBytes(text.data() + i, separator.data(), 2 * m) != 0) continue;
    addPiece(start, i);
    start = i + m;
  }
  addPiece(start, text.size());
  pieces.resize(count);
  result = std::move(pieces);
}

void CleanStrings(const TStringArray& source, TStringArray& result) {
  TStringArray trimmed;
  trimmed.reserve(source.size());
  for (const std::u16string& element : source) Append(trimmed, TrimChar(element, u' '));
  TStringArray kept;
  kept.reserve(trimmed.size());
  for (std::u16string& element : trimmed) {
    if (!element.empty()) kept.push_back(std::move(element));
  }
  result = std::move(kept);
}

std::u16string TrimChar(std::u16string_view text, char16_t ch) {
  const std::size_t a = text.find_first_not_of(ch);
  if (a == std::u16string_view::npos) return {};
  const std::size_t b = text.find_last_not_of(ch);
  return std::u16string(text.substr(a, b - a + 1));
}

void SplitAt(std::u16string_view text, std::u16string_view separator, std::u16string& left,
             std::u16string& right) {
  QzAssert(!separator.empty());
  const std::int32_t p = FindSubstring(text, separator);
  if (p <= 0) {
    right.assign(text);  // before left: text may view into left
    left.clear();
    return;
  }
  const auto at = static_cast<std::size_t>(p - 1);
  std::u16string before(text.substr(0, at));
  right.assign(text.substr(at + separator.size()));
  left = std::move(before);
}

std::u16string AsciiUpperCase(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  }
  return result;
}

std::u16string AsciiLowerCase(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  return result;
}

void ZeroBytes(void* block, std::size_t count) {
  if (count != 0) std::memset(block, 0, count);
}

int CompareBytes(const void* a, const void* b, std::size_t count) {
  return count == 0 ? 0 : std::memcmp(a, b, count);
}

std::int32_t FindSubstring(std::u16string_view text, std::u16string_view pattern) {
  if (text.empty() || pattern.empty()) return -1;
  if (text.size() < pattern.size()) return 0;
  TqzStringScanHelper scanner(pattern, text, 1);
  std::int32_t position = 0;
  scanner.Scan(position);
  return position;
}

std::uint32_t ScanChecksum(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return Checksum(length, [bytes](std::size_t k) -> std::uint32_t { return bytes[k]; });
}

std::int32_t ClampInt(std::int32_t value, std::int32_t lo, std::int32_t hi) {
  if (lo > hi) std::swap(lo, hi);
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

TqzStringScanHelper::TqzStringScanHelper(std::u16string_view pattern, std::u16string_view text,
                                         std::int32_t start) {
  QzAssert(!pattern.empty() && pattern.size() <= kMaxPattern && text.size() >= pattern.size() &&
           text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  const auto m = static_cast<std::int32_t>(pattern.size());
  const auto t = static_cast<std::int32_t>(text.size());
  pattern_ = pattern;
  patternLength_ = static_cast<std::uint16_t>(m);
  checksumBytes_ = static_cast<std::uint16_t>((m - 1) * 2);
  patternChecksum_ = CharsChecksum(pattern.data() + 1, pattern.size() - 1);

  const std::int32_t d = ClampInt(start & 0x0FFFFFFF, 1, t - m + 1);
  windowOffset_ = d - 1;
  window_ = text.data() + windowOffset_;
  windowLength_ = t - windowOffset_;
}

bool TqzStringScanHelper::Scan(std::int32_t& position) {
  position = 0;
  index_ = 0;
  candidates_ = windowLength_ - patternLength_ + 1;
  if (candidates_ <= 0) {
    index_ = -1;
    return false;
  }
  const char16_t first = pattern_.front();
  // Only start positions where the whole pattern fits are looked at, so the candidate test
  // never reads past the end of the text.
  const char16_t* const end = window_ + candidates_;
  for (;;) {
    const char16_t* hit = std::find(window_ + index_, end, first);
    if (hit == end) {
      index_ = -1;
      return false;
    }
    index_ = static_cast<std::int32_t>(hit - window_) + 1;  // the hit's 1-based window index
    if (CandidatePasses(index_ - 1)) {
      position = index_ + windowOffset_;
      return true;
    }
  }
}

bool TqzStringScanHelper::CandidatePasses(std::int32_t windowIndex) const {
  if (patternLength_ == 1) return true;
  const char16_t* candidate = window_ + windowIndex;
  if (candidate[1] != pattern_[1]) return false;
  if (patternLength_ == 2) return true;
  // The checksum only filters: different characters can share one, so a hit is confirmed.
  if (CharsChecksum(candidate + 1, checksumBytes_ / 2u) != patternChecksum_) return false;
  return std::equal(pattern_.begin() + 2, pattern_.end(), candidate + 2);
}

}  // namespace vemo
