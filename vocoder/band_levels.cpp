// SPDX-License-Identifier: MIT
#include "vocoder/band_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cobaltmouth {

RingingCoefficients ringingCoefficients(const SectionBank &bank) {
  // y[k] = A·r^k·cos(w·k + phase) with r² = a2 and cos w = -a1 / 2r. The state gives
  // y1 = z1 and y2 = z2 - a1·z1; with the radius taken out (p = y1 / r, q = y2 / r²),
  // A² sin²w = p² + q² - 2pq cos w.
  RingingCoefficients c;
  for (int j = 0; j < kMaxBands; ++j) {
    const float a2 = bank.a2[j];
    if (!(a2 > 0.0f && a2 < 1.0f)) continue;
    const float r = std::sqrt(a2);
    const float cosW = -bank.a1[j] / (2.0f * r);
    const float sin2W = 1.0f - cosW * cosW;
    if (!(sin2W > 1.0e-6f)) continue;
    c.a1[j] = bank.a1[j];
    c.inverseRadius[j] = 1.0f / r;
    c.inverseA2[j] = 1.0f / a2;
    c.twoCosW[j] = 2.0f * cosW;
    c.inverseSin2W[j] = 1.0f / sin2W;
  }
  return c;
}

void raiseRingingSquares(const SectionBank &bank, const RingingCoefficients &c,
                         float (&ringing)[kMaxBands]) {
  for (int j = 0; j < kMaxBands; ++j) {
    const float z1 = bank.z1[j];
    const float p = z1 * c.inverseRadius[j];
    const float q = (bank.z2[j] - c.a1[j] * z1) * c.inverseA2[j];
    const float square = (p * p + q * q - p * q * c.twoCosW[j]) * c.inverseSin2W[j];
    ringing[j] = square > ringing[j] ? square : ringing[j];
  }
}

namespace {

typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Bits __attribute__((vector_size(16)));

Lanes lanesAt(const float *from) {
  Lanes values;
  std::memcpy(&values, from, sizeof values);
  return values;
}

Lanes magnitudes(Lanes values) {
  return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(values) & 0x7FFFFFFF);
}

Lanes larger(Lanes a, Lanes b) { return a > b ? a : b; }

// dB of four values at once (see levelsDb).
Lanes lanesDb(Lanes value, float perLog2, float floorDb) {
  const Bits bits = reinterpret_cast<Bits>(value);
  const Bits fraction = bits & 0x007FFFFF;
  const Bits high = fraction > 0x003504F3; // mantissa above √2: all ones
  const Bits exponent = ((bits >> 23) & 0xFF) - 127 - high;
  const Lanes mantissa = reinterpret_cast<Lanes>(fraction | (0x3F800000 + (high & -0x00800000)));
  const Lanes z = (mantissa - 1.0f) / (mantissa + 1.0f);
  const Lanes z2 = z * z;
  const Lanes log2Mantissa = 2.88539008f * z * (1.0f + z2 * (1.0f / 3.0f + z2 * 0.2f));
  const Lanes level = perLog2 * (__builtin_convertvector(exponent, Lanes) + log2Mantissa);
  // A NaN passes through, for the meter's clamp.
  const Bits nan = (bits & 0x7FFFFFFF) > 0x7F800000;
  const Bits normal = (bits & 0x7F800000) != 0 && value >= 0.0f;
  const Lanes floor = {floorDb, floorDb, floorDb, floorDb};
  const Lanes held = (normal && level > floorDb) ? level : floor;
  return nan ? value : held;
}

} // namespace

float peakOf(const float *left, const float *right, int frames) {
  // Eight frames at a time in four running maxima, so no one maximum waits on the last.
  Lanes peak[4] = {};
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    peak[0] = larger(magnitudes(lanesAt(left + i)), peak[0]);
    peak[1] = larger(magnitudes(lanesAt(right + i)), peak[1]);
    peak[2] = larger(magnitudes(lanesAt(left + i + 4)), peak[2]);
    peak[3] = larger(magnitudes(lanesAt(right + i + 4)), peak[3]);
  }
  const Lanes all = larger(larger(peak[0], peak[1]), larger(peak[2], peak[3]));
  float largest = std::max({all[0], all[1], all[2], all[3]});
  for (; i < frames; ++i) largest = std::max({largest, std::fabs(left[i]), std::fabs(right[i])});
  return largest;
}

void levelsDb(const float *values, float *db, int count, float scale, float floorDb) {
  // The exponent from the bits, log2 of the mantissa (taken into [√½, √2)) by three terms of
  // the atanh series; four values at a time.
  const float perLog2 = scale * 0.30102999f;
  for (int i = 0; i < count; i += 4) {
    float four[4] = {};
    const int n = count - i < 4 ? count - i : 4;
    std::memcpy(four, values + i, sizeof(float) * static_cast<size_t>(n));
    const Lanes out = lanesDb(lanesAt(four), perLog2, floorDb);
    std::memcpy(db + i, &out, sizeof(float) * static_cast<size_t>(n));
  }
}

} // namespace cobaltmouth
