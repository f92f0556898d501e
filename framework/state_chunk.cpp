// SPDX-License-Identifier: MIT
// The state chunk the host saves with its project: "TOVP", a version, one entry per
// parameter keyed by id (plain and normalized value), then the class's extra bytes.
#include <cmath>
#include <cstring>

#include "debug/refusal.h"
#include "framework/binding/plugin_control.h"
#include "framework/byte_io.h"

namespace tov {

namespace {

constexpr uint8_t kMagic[4] = {'T', 'O', 'V', 'P'};
constexpr uint32_t kWrittenVersion = 2;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxIdLength = 255;

// First parameter, in index order, whose id is exactly these bytes; -1 when none is.
int findParameterById(const Plugin &plugin, const uint8_t *id, size_t length) {
  for (int i = 0; i < plugin.parameterCount(); ++i) {
    const std::string_view candidate = plugin.parameterSpec(i).id;
    if (candidate.size() == length && std::memcmp(candidate.data(), id, length) == 0) {
      return i;
    }
  }
  return -1;
}

// Keeps the stored normalized value while it still maps to the stored plain value;
// otherwise (older chunk, changed range or mapping, damaged value) remaps the plain value.
float chooseNormalized(const ParamSpec &spec, float plain, bool hasNormalized, float normalized) {
  if (hasNormalized && normalized >= 0.0f && normalized <= 1.0f) {
    const float mapped = spec.toPlain(normalized);
    if (std::fabs(mapped - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f) return normalized;
  }
  return spec.toNormalized(plain);
}

} // namespace

const std::vector<uint8_t> &PluginControl::writeChunk() {
  std::vector<uint8_t> &chunkBuffer = state_.chunk;
  chunkBuffer.clear();
  for (const uint8_t byte : kMagic) appendU8(chunkBuffer, byte);
  appendU32le(chunkBuffer, kWrittenVersion);
  appendU32le(chunkBuffer, static_cast<uint32_t>(plugin_.parameterCount()));
  for (int i = 0; i < plugin_.parameterCount(); ++i) {
    const std::string_view id = plugin_.parameterSpec(i).id;
    const size_t length = id.size() < kMaxIdLength ? id.size() : kMaxIdLength;
    appendU8(chunkBuffer, static_cast<uint8_t>(length));
    appendBytes(chunkBuffer, id.data(), length);
    // One read of the cell, so both forms describe the same value.
    const float normalized = plugin_.normalizedValue(i);
    appendF32le(chunkBuffer, plugin_.parameterSpec(i).toPlain(normalized));
    appendF32le(chunkBuffer, normalized);
  }
  std::vector<uint8_t> extra;
  plugin_.saveExtraState(extra);
  appendU32le(chunkBuffer, static_cast<uint32_t>(extra.size()));
  appendBytes(chunkBuffer, extra.data(), extra.size());
  return chunkBuffer;
}

bool PluginControl::readChunk(const void *data, size_t size) {
  if (TOV_REFUSED(data == nullptr || size < kHeaderSize)) return false;
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (TOV_REFUSED(std::memcmp(bytes, kMagic, sizeof kMagic) != 0)) return false;
  const uint32_t chunkVersion = readU32le(bytes + 4);
  const uint32_t count = readU32le(bytes + 8);
  // Versions 0 and 1 carry the plain value only.
  const bool hasNormalized = chunkVersion >= 2;
  const size_t valueBytes = hasNormalized ? 8 : 4;
  const uint8_t mask = plugin_.lockMask();

  // Invariant: p <= size, so size - p never wraps.
  size_t p = kHeaderSize;
  for (uint32_t entry = 0; entry < count; ++entry) {
    if (TOV_REFUSED(p >= size)) return false;
    const size_t length = bytes[p];
    if (TOV_REFUSED(1 + length + valueBytes > size - p)) return false;
    const uint8_t *id = bytes + p + 1;
    const uint8_t *values = id + length;
    const float plain = readF32le(values);
    const float normalized = hasNormalized ? readF32le(values + 4) : 0.0f;
    p += 1 + length + valueBytes;

    const int index = findParameterById(plugin_, id, length);
    if (index < 0 || plugin_.isLocked(index, mask)) continue;
    plugin_.writeNormalized(
        index, chooseNormalized(plugin_.parameterSpec(index), plain, hasNormalized, normalized));
  }

  if (size - p >= 4) {
    const uint32_t extraSize = readU32le(bytes + p);
    if (extraSize != 0 && extraSize <= size - p - 4)
      plugin_.loadExtraState(bytes + p + 4, extraSize);
  }
  plugin_.requestReset();
  return true;
}

} // namespace tov
