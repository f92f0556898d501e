// SPDX-License-Identifier: MIT
#include "chain_signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace chaintest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Built once, on the first call, and kept in a static. 7500 / 120 is 62.5, truncated to 62
// harmonics, the highest at 7440 Hz. All the cosines are 1 at frame 0, so the peak is 62 and
// scaling makes that sample 0.8.
const std::array<float, kCarrierPeriod> &carrierPeriod() {
  static const std::array<float, kCarrierPeriod> period = [] {
    std::array<float, kCarrierPeriod> p{};
    const int harmonics = static_cast<int>(7500.0 / kCarrierHz);
    double peak = 0.0;
    std::array<double, kCarrierPeriod> sum{};
    for (size_t i = 0; i < sum.size(); ++i) {
      const auto frame = static_cast<double>(i);
      for (int n = 1; n <= harmonics; ++n)
        sum[i] += std::cos(2.0 * kPi * n * frame / kCarrierPeriod);
      peak = std::max(peak, std::fabs(sum[i]));
    }
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(0.8 * sum[i] / peak);
    return p;
  }();
  return period;
}

struct Segment {
  double start;
  double end;
  enum Kind { kRest, kLow, kHigh } kind;
};
// Start is included and end excluded, and each segment starts where the one before ends. The last
// end sets voiceFrames(). checkVocoded keeps its window times as separate constants, so a change
// to this table must be carried over there.
constexpr Segment kSegments[] = {
    {0.0, 0.5, Segment::kRest}, {0.5, 1.5, Segment::kLow},  {1.5, 2.3, Segment::kRest},
    {2.3, 3.3, Segment::kHigh}, {3.3, 4.1, Segment::kRest},
};
constexpr double kFade = 0.01;

// The 1e-9 keeps the top partial if repeated adding lands a hair above highHz. The low voice gets
// 250, 375 and 500 Hz, at most 3 * 0.12 = 0.36 in sum; the high voice gets nine partials, at most
// 9 * 0.04 = 0.36.
double partials(double t, double lowHz, double highHz, double stepHz, double amplitude) {
  double sum = 0.0;
  for (double f = lowHz; f <= highHz + 1e-9; f += stepHz) sum += std::sin(2.0 * kPi * f * t);
  return amplitude * sum;
}

// Energy at the frequencies (n + offset) * 120 Hz, n = first..last, in output[start, start +
// length), by correlation. The window holds whole carrier periods, so offset 0 measures the
// carrier's harmonics and offset 0.5 the gaps half-way between them, each bin orthogonal to
// the others.
double binEnergy(const std::vector<float> &output, int64_t start, int64_t length, int first,
                 int last, double offset) {
  double energy = 0.0;
  for (int n = first; n <= last; ++n) {
    // For n = 2 and offset 0.5 this is 2.5 / 400 cycles per frame, or 300 Hz: 120 whole cycles in
    // a window of 48 periods. An odd number of periods would leave half a cycle over at the gap
    // frequencies, and the harmonics would leak into them.
    const double cyclesPerFrame = (n + offset) / kCarrierPeriod;
    double re = 0.0, im = 0.0;
    for (int64_t i = 0; i < length; ++i) {
      const double phase = 2.0 * kPi * std::fmod(cyclesPerFrame * static_cast<double>(i), 1.0);
      const double x = output[static_cast<size_t>(start + i)];
      re += x * std::cos(phase);
      im += x * std::sin(phase);
    }
    // Summing both squares removes the signal's phase, so i may count from the window's start.
    // Dividing by the squared length makes a steady sine of amplitude A on the bin give A * A / 4
    // at any window length: 0.5 gives 0.0625.
    energy += (re * re + im * im) / static_cast<double>(length * length);
  }
  return energy;
}

double harmonicEnergy(const std::vector<float> &output, int64_t start, int64_t length, int first,
                      int last) {
  return binEnergy(output, start, length, first, last, 0.0);
}

double gapEnergy(const std::vector<float> &output, int64_t start, int64_t length, int first,
                 int last) {
  return binEnergy(output, start, length, first, last, 0.5);
}

double meanSquare(const std::vector<float> &output, int64_t start, int64_t length) {
  double sum = 0.0;
  for (int64_t i = 0; i < length; ++i) {
    const double x = output[static_cast<size_t>(start + i)];
    sum += x * x;
  }
  return sum / static_cast<double>(length);
}

// Takes a power, hence the factor 10. The floor turns exact silence into -300 dB; without it, two
// silent measurements would subtract to NaN.
double decibels(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// Analysis windows of 0.4 s (48 carrier periods) inside each segment.
constexpr int64_t kWindow = int64_t{48} * kCarrierPeriod;
int64_t frameAt(double seconds) { return static_cast<int64_t>(seconds * kSampleRate); }

// Low and high harmonic groups: where the voice's partials lie.
constexpr int kLowFirst = 2, kLowLast = 4;     // 240 to 480 Hz
constexpr int kHighFirst = 24, kHighLast = 33; // 2880 to 3960 Hz

} // namespace

// The frame must not be negative: its remainder could be negative too, and the cast would then
// index far outside the table.
float carrierSample(int64_t frame) {
  return carrierPeriod()[static_cast<size_t>(frame % kCarrierPeriod)];
}

int64_t voiceFrames() { return frameAt(kSegments[std::size(kSegments) - 1].end); }

float voiceSample(int64_t frame) {
  const double t = static_cast<double>(frame) / kSampleRate;
  for (const Segment &s : kSegments) {
    if (t < s.start || t >= s.end || s.kind == Segment::kRest) continue;
    const double edge = std::min(t - s.start, s.end - t);
    // Half a cosine, from 0 at the segment's edge to 1 at 10 ms inside it; 5 ms in gives 0.5. An
    // abrupt start or stop would spread energy over the whole spectrum.
    const double fade = edge >= kFade ? 1.0 : 0.5 - 0.5 * std::cos(kPi * edge / kFade);
    const double v = s.kind == Segment::kLow ? partials(t, 250.0, 500.0, 125.0, 0.12)
                                             : partials(t, 2900.0, 3900.0, 125.0, 0.04);
    return static_cast<float>(fade * v);
  }
  return 0.0f;
}

Verdict checkVocoded(const std::vector<float> &output) {
  char line[512];
  if (static_cast<int64_t>(output.size()) < voiceFrames()) {
    std::snprintf(line, sizeof line, "output has %zu frames, the voice %lld", output.size(),
                  static_cast<long long>(voiceFrames()));
    return {false, line};
  }
  // The rests are judged 0.4 s after the voice stops: past the vocoder's release.
  const int64_t low = frameAt(0.9), high = frameAt(2.7), rest = frameAt(1.9), tail = frameAt(3.7);
  // Each sung window starts 0.4 s into its segment and ends 0.2 s before the segment does, clear
  // of both fades.
  const double lowInLow = harmonicEnergy(output, low, kWindow, kLowFirst, kLowLast);
  const double highInLow = harmonicEnergy(output, low, kWindow, kHighFirst, kHighLast);
  const double lowInHigh = harmonicEnergy(output, high, kWindow, kLowFirst, kLowLast);
  const double highInHigh = harmonicEnergy(output, high, kWindow, kHighFirst, kHighLast);
  // The weaker sung window is set against the louder rest, so one missing part or one noisy rest
  // is enough to fail.
  const double sung = std::min(meanSquare(output, low, kWindow), meanSquare(output, high, kWindow));
  const double quiet =
      std::max(meanSquare(output, rest, kWindow), meanSquare(output, tail, kWindow));

  // A vocoded carrier keeps the carrier's line spectrum; noise (a noise carrier, or sound
  // from anywhere else) fills the gaps between its harmonics as much as the harmonics.
  const double gaps = gapEnergy(output, low, kWindow, kLowFirst, kLowLast) +
                      gapEnergy(output, high, kWindow, kHighFirst, kHighLast);
  // Lines and gaps each sum 13 bins, three low and ten high, so flat noise puts them about 0 dB
  // apart, far from the 20 dB (a factor of 100) required below.
  const double lines = lowInLow + highInHigh;

  const bool loud = decibels(sung) > -50.0;
  const bool isCarrier = decibels(lines) - decibels(gaps) > 20.0;
  const bool followsLow = decibels(lowInLow) - decibels(highInLow) > 10.0;
  const bool followsHigh = decibels(highInHigh) - decibels(lowInHigh) > 10.0;
  const bool restsQuiet = decibels(sung) - decibels(quiet) > 20.0;
  std::snprintf(line, sizeof line,
                "sung %.1f dB, rests %.1f dB; low voice: low/high harmonics %.1f/%.1f dB; "
                "high voice: low/high harmonics %.1f/%.1f dB; between harmonics %.1f dB",
                decibels(sung), decibels(quiet), decibels(lowInLow), decibels(highInLow),
                decibels(lowInHigh), decibels(highInHigh), decibels(gaps));
  std::string report = line;
  if (!loud) report += "; FAIL: the sung parts are silent";
  if (!isCarrier) report += "; FAIL: the output is not the carrier's harmonics";
  if (!followsLow) report += "; FAIL: the low voice does not give mainly low harmonics";
  if (!followsHigh) report += "; FAIL: the high voice does not give mainly high harmonics";
  if (!restsQuiet) report += "; FAIL: the rests are not quiet";
  return {loud && isCarrier && followsLow && followsHigh && restsQuiet, report};
}

Verdict checkSilent(const std::vector<float> &output) {
  double peak = 0.0;
  for (float s : output) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  char line[128];
  // The peak is an amplitude, so the factor is 20 where decibels() uses 10. The floor prints
  // digital silence as -300 dB.
  std::snprintf(line, sizeof line, "peak %.1f dB", 20.0 * std::log10(std::max(peak, 1e-15)));
  const bool silent = peak < 1e-3; // -60 dB
  return {silent, silent ? line : std::string(line) + "; FAIL: expected silence"};
}

} // namespace chaintest
