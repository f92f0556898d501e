// SPDX-License-Identifier: MIT
// Levels for the meters, taken between the pieces of a block: from the engine's state and
// by short vector scans, so the meters cost the frame kernels nothing.
#pragma once

#include "vocoder/band_filter_bank.h"

namespace cobaltmouth {

// What a band-pass section's state says about the amplitude it rings at: the next two
// outputs it would give with no more input are two samples of a sinusoid at its centre,
// decaying by its pole radius, and they determine its amplitude. For a steady signal in the
// band this is the band's peak level, whatever the phase the state was taken at. Derived
// from the coefficients once per design, so a reading costs products only.
struct RingingCoefficients {
  alignas(32) float a1[kMaxBands] = {};
  alignas(32) float inverseRadius[kMaxBands] = {};
  alignas(32) float inverseA2[kMaxBands] = {};
  alignas(32) float twoCosW[kMaxBands] = {};
  alignas(32) float inverseSin2W[kMaxBands] = {}; // 0 for a slot with no design
};
RingingCoefficients ringingCoefficients(const SectionBank &bank);

// Raises ringing[j] to the square of the amplitude slot j of `bank` rings at, for every slot.
void raiseRingingSquares(const SectionBank &bank, const RingingCoefficients &c,
                         float (&ringing)[kMaxBands]);

// The largest magnitude in two channels of `frames` samples; a NaN counts as nothing.
float peakOf(const float *left, const float *right, int frames);

// Meter levels in dB of `count` values: dB = scale · log10(value), 20 for amplitudes and 10
// for their squares, within a thousandth of a dB. Zero, values below the normal range and
// anything below `floorDb` read as the floor; a NaN stays NaN.
void levelsDb(const float *values, float *db, int count, float scale, float floorDb);

} // namespace cobaltmouth
