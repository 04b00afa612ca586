// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes small Standard MIDI Files for tests: tracks of (delta ticks, raw event bytes), so
// that a test can write running status, meta and system-exclusive events as it likes.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vemo::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutBig(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void PutVarLength(Bytes& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

class SmfTrack {
 public:
  SmfTrack& Event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    PutVarLength(body_, delta);
    body_.insert(body_.end(), bytes);
    return *this;
  }
  SmfTrack& Raw(const Bytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  SmfTrack& Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter) {
    return Event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                         static_cast<std::uint8_t>(microsPerQuarter >> 8), static_cast<std::uint8_t>(microsPerQuarter)});
  }
  SmfTrack& Name(const std::string& name) {
    PutVarLength(body_, 0);
    body_.push_back(0xFF);
    body_.push_back(0x03);
    PutVarLength(body_, static_cast<std::uint32_t>(name.size()));
    body_.insert(body_.end(), name.begin(), name.end());
    return *this;
  }
  SmfTrack& End(std::uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
  const Bytes& Body() const { return body_; }

 private:
  Bytes body_;
};

inline Bytes WriteSmf(int format, std::uint16_t division, const std::vector<SmfTrack>& tracks) {
  Bytes out{'M', 'T', 'h', 'd'};
  PutBig(out, 6, 4);
  PutBig(out, static_cast<std::uint32_t>(format), 2);
  PutBig(out, static_cast<std::uint32_t>(tracks.size()), 2);
  PutBig(out, division, 2);
  for (const SmfTrack& track : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBig(out, static_cast<std::uint32_t>(track.Body().size()), 4);
    out.insert(out.end(), track.Body().begin(), track.Body().end());
  }
  return out;
}

}  // namespace vemo::test
