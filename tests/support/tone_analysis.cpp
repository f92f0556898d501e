// SPDX-License-Identifier: MIT
#include "tests/support/tone_analysis.h"

#include <cmath>
#include <complex>
#include <vector>

namespace testing_support {

namespace {

// Correlates windowed samples with a rotating complex phasor to measure single tones, and runs an
// in-place FFT for whole spectra. tonePower and partialFrequency both go through component and
// windowOf, while powerSpectrum applies the same window itself. The powers are squared magnitudes,
// not divided by length or window gain, so compare them only between measurements of equal length.
constexpr double kPi = 3.14159265358979323846;

// The window is symmetric and needs n of at least 2: n = 1 would divide zero by zero.
double blackmanHarris(size_t i, size_t n) {
  const double a = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1);
  return 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
}

// The windowed component of x[start .. start + n) at `hz`, phase referred to `start`.
std::complex<double> component(const float *x, size_t start, size_t n, double rate, double hz,
                               const std::vector<double> &window) {
  std::complex<double> sum = 0.0;
  const std::complex<double> turn = std::polar(1.0, -2.0 * kPi * hz / rate);
  std::complex<double> phasor = 1.0;
  for (size_t i = 0; i < n; ++i, phasor *= turn)
    sum += window[i] * static_cast<double>(x[start + i]) * phasor;
  return sum;
}

std::vector<double> windowOf(size_t n) {
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = blackmanHarris(i, n);
  return w;
}

// Brings a phase into -pi to pi by removing whole turns: 1.5 pi becomes -0.5 pi.
double wrapPhase(double p) { return p - 2.0 * kPi * std::round(p / (2.0 * kPi)); }

} // namespace

double tonePower(const float *x, size_t n, double rate, double hz) {
  return std::norm(component(x, 0, n, rate, hz, windowOf(n)));
}

double partialFrequency(const float *x, size_t n, double rate, double guess, size_t window) {
  if (n < 3 * window) return 0.0;
  const std::vector<double> w = windowOf(window);
  // The peak on a grid of an eighth of a bin.
  const double bin = rate / static_cast<double>(window);
  double best = guess, bestPower = -1.0;
  // At 48000 Hz and a window of 4096 a bin is 11.7 Hz, so the grid steps by about 1.5 Hz.
  for (double hz = guess * 0.94; hz <= guess * 1.06; hz += bin / 8.0) {
    const double p = std::norm(component(x, 0, window, rate, hz, w));
    if (p > bestPower) bestPower = p, best = hz;
  }
  // Each distance keeps the remaining error well inside half a cycle of phase.
  double hz = best;
  // Distances for a window of 4096 run 256, 1024, 4096 and so on. The window must be at least 16,
  // since a distance of 0 would stay 0.
  for (size_t distance = window / 16; distance + window <= n; distance *= 4) {
    const double first = std::arg(component(x, 0, window, rate, hz, w));
    const double second = std::arg(component(x, distance, window, rate, hz, w));
    const double expected = 2.0 * kPi * hz * static_cast<double>(distance) / rate;
    hz += wrapPhase(second - first - expected) * rate / (2.0 * kPi * static_cast<double>(distance));
  }
  return hz;
}

std::vector<double> powerSpectrum(const float *x, size_t n) {
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = blackmanHarris(i, n) * static_cast<double>(x[i]);
  // Puts the samples in bit-reversed order, as the in-place butterflies need; for n = 8, index 1
  // swaps with 4. The test i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> root = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k, w *= root) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  // Real input makes the upper half a mirror image, so n/2 + 1 bins hold everything.
  std::vector<double> power(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) power[k] = std::norm(a[k]);
  return power;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

double noteHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

} // namespace testing_support
