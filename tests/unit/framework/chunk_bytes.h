// SPDX-License-Identifier: MIT
// Builds state chunks byte by byte, for tests that feed the reader hand-made input.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// Collects state-chunk bytes in a public vector in the order of the calls. The constructor writes
// four magic bytes, the version and the count; chained calls then append entries and an optional
// length-prefixed block. The count is taken as given and not compared with the entries that
// follow, so a test can build a chunk that contradicts its own header.
class ChunkBytes {
public:
  ChunkBytes(uint32_t version, uint32_t count, const char *magic = "TOVP") {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(magic[i]));
    u32(version);
    u32(count);
  }
  ChunkBytes &u8(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  ChunkBytes &u32(uint32_t value) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
    return *this;
  }
  ChunkBytes &f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
  }
  ChunkBytes &id(const std::string &text) {
    // The length prefix is a single byte, so it matches the text for ids of up to 255 bytes.
    u8(static_cast<uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A version 0 or 1 entry.
  ChunkBytes &entry(const std::string &key, float plain) { return id(key).f32(plain); }
  // A version 2 entry.
  ChunkBytes &entry(const std::string &key, float plain, float normalized) {
    return id(key).f32(plain).f32(normalized);
  }
  ChunkBytes &extra(const std::vector<uint8_t> &data) {
    u32(static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  std::vector<uint8_t> bytes;
};

} // namespace testing_support
