// SPDX-License-Identifier: MIT
// Measurements on rendered audio for the instrument tests: the frequency of a partial, the
// power near a frequency, and a power spectrum.
#pragma once

#include <cstddef>
#include <vector>

namespace testing_support {

// Power of `x` at `hz` under a Blackman-Harris window over all `n` samples.
double tonePower(const float *x, size_t n, double rate, double hz);

// The frequency of the strongest partial within 6% of `guess`: the peak is found on a fine
// grid, then refined from the phase advance of that partial between windows ever further
// apart. Needs at least 3 * `window` samples; accurate to far better than a cent for a
// steady tone.
double partialFrequency(const float *x, size_t n, double rate, double guess, size_t window = 4096);

// Power spectrum (bins 0 .. n/2) of the first `n` samples, n a power of two, under a
// Blackman-Harris window.
std::vector<double> powerSpectrum(const float *x, size_t n);

// Cents from `reference` to `hz`.
double cents(double hz, double reference);

// Frequency of MIDI note `note` (69 = 440 Hz).
double noteHz(double note);

} // namespace testing_support
