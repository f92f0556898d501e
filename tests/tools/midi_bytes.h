// SPDX-License-Identifier: MIT
// Builds standard MIDI files byte by byte for the tests of the reader and the renderer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace miditest {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes &out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void appendBigEndian(Bytes &out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A variable-length quantity.
inline void appendQuantity(Bytes &out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

inline Bytes chunk(const char *type, const Bytes &body) {
  Bytes out(type, type + 4);
  appendBigEndian(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes body;
  appendBigEndian(body, format, 2);
  appendBigEndian(body, tracks, 2);
  appendBigEndian(body, division, 2);
  return chunk("MThd", body);
}

// A track's events: each a delta time and its bytes; the end-of-track event is added.
inline Bytes track(const std::vector<std::pair<uint32_t, Bytes>> &events) {
  Bytes body;
  for (const auto &[delta, bytes] : events) {
    appendQuantity(body, delta);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  append(body, {0x00, 0xFF, 0x2F, 0x00});
  return chunk("MTrk", body);
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

} // namespace miditest
