// SPDX-License-Identifier: MIT
// The band-pass sections of the vocoder and their design: six banks of 16 band slots
// (analysis on the microphone, carrier left and right, two sections in series each), and
// the two high-pass pairs of the consonant path.
#pragma once

#include "vocoder/band_count.h"
#include "vocoder/biquad.h"

namespace cobaltmouth {

inline constexpr int kBankCount = 6;

// Bank roles, in storage order.
enum Bank : int {
  kAnalysisFirst,      // microphone
  kAnalysisSecond,     // output of kAnalysisFirst
  kCarrierLeftFirst,   // left carrier
  kCarrierRightFirst,  // right carrier
  kCarrierLeftSecond,  // output of kCarrierLeftFirst
  kCarrierRightSecond, // output of kCarrierRightFirst
};

// One bank's sections for the 16 band slots, field by field: consecutive slots load as one
// vector of lanes, whatever the lane count.
struct SectionBank {
  alignas(32) float b0[kMaxBands] = {};
  alignas(32) float b1[kMaxBands] = {};
  alignas(32) float b2[kMaxBands] = {};
  alignas(32) float a1[kMaxBands] = {};
  alignas(32) float a2[kMaxBands] = {};
  alignas(32) float z1[kMaxBands] = {};
  alignas(32) float z2[kMaxBands] = {};
};

struct BandFilterBank {
  SectionBank banks[kBankCount];

  // Slot `slot` of bank `bank` as one section, and back.
  Biquad section(int bank, int slot) const;
  void setSection(int bank, int slot, const Biquad &section);
  void clearStates();
};

// Coefficients (b0..a2) of a band-pass section with unity gain at its centre, for the
// angle w in radians per sample and twoQ = 2·Q. The state is left as it is.
void setBandPass(Biquad &section, float w, float twoQ);
// Coefficients of a high-pass section with Q 0.7071 for the angle w.
void setHighPass(Biquad &section, float w);

// Highest frequency any section is designed for, as a fraction of the sample rate. It keeps
// every pole well inside the unit circle, at every sample rate.
inline constexpr float kHighestDesignFraction = 0.45f;

// Writes the coefficients of band slots 0 .. bands-1 of all six banks and of both high-pass
// pairs for `sampleRate`; never touches a filter state. formantSemitones moves the carrier
// bands against the analysis bands; focusFraction (0 to 1) sharpens all bands.
void designBands(BandFilterBank &bank, Biquad (&detectorHighPass)[2], Biquad (&hissHighPass)[2],
                 float sampleRate, int bands, float formantSemitones, float focusFraction);

} // namespace cobaltmouth
