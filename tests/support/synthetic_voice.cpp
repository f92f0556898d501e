// SPDX-License-Identifier: MIT
#include "tests/support/synthetic_voice.h"

#include <cmath>
#include <complex>

namespace testing_support {

namespace {

// Builds a voice by adding up harmonics of a glottal pulse, filtering the sum through three
// resonators in series, then scaling it and adding noise. The pulse's coefficients are computed
// once and shared by all takes. Scaling and noise need the peak and power of the whole voice, so
// synthesis runs over all frames before a second and third pass finish the samples.
constexpr double kPi = 3.14159265358979323846;
constexpr int kHarmonics = 64;
// Harmonics stop below this, well inside the band of any rate the tests use.
constexpr double kTopHz = 5500.0;

// The complex Fourier coefficients of one period of the differentiated Rosenberg pulse
// (opening over 40 % of the cycle, closing over 16 %), from a fine sampling of it.
std::vector<std::complex<double>> glottalCoefficients() {
  constexpr int points = 4096;
  std::vector<double> pulse(points);
  for (int i = 0; i < points; ++i) {
    // The pulse rises from 0 to 1 at t = 0.4, passing 0.5 at t = 0.2, then falls along a quarter
    // cosine to 0 at t = 0.56. Later points keep the zero the vector started with.
    const double t = static_cast<double>(i) / points;
    if (t < 0.4)
      pulse[static_cast<size_t>(i)] = 0.5 * (1.0 - std::cos(kPi * t / 0.4));
    else if (t < 0.56)
      pulse[static_cast<size_t>(i)] = std::cos(kPi * (t - 0.4) / 0.32);
  }
  // The index is the harmonic number. Slot 0 stays zero, since differentiation removes the
  // constant part.
  std::vector<std::complex<double>> c(kHarmonics + 1);
  for (int h = 1; h <= kHarmonics; ++h) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < points; ++i)
      sum += pulse[static_cast<size_t>(i)] *
             std::polar(1.0, -2.0 * kPi * h * static_cast<double>(i) / points);
    // Differentiation multiplies the h-th harmonic by j h.
    c[static_cast<size_t>(h)] = sum / static_cast<double>(points) * std::complex<double>(0, h);
  }
  return c;
}

struct Resonator {
  double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;
  Resonator(double hz, double bandwidth, double rate) {
    // The bandwidth sets the pole radius: 80 Hz at a rate of 44100 gives about 0.9943. A wider
    // band gives a smaller radius and a faster decay.
    const double r = std::exp(-kPi * bandwidth / rate);
    a1 = -2.0 * r * std::cos(2.0 * kPi * hz / rate);
    a2 = r * r;
    gain = 1.0 + a1 + a2; // unity at DC, as a cascade of formants is
  }
  double run(double x) {
    const double y = gain * x - a1 * y1 - a2 * y2;
    // y2 must take the old y1 before y1 is overwritten.
    y2 = y1;
    y1 = y;
    return y;
  }
};

void formants(Vowel vowel, double out[3]) {
  switch (vowel) {
  case Vowel::A:
    out[0] = 730, out[1] = 1090, out[2] = 2440;
    break;
  case Vowel::E:
    out[0] = 530, out[1] = 1840, out[2] = 2480;
    break;
  case Vowel::I:
    out[0] = 270, out[1] = 2290, out[2] = 3010;
    break;
  case Vowel::O:
    out[0] = 570, out[1] = 840, out[2] = 2410;
    break;
  case Vowel::U:
    out[0] = 300, out[1] = 870, out[2] = 2240;
    break;
  }
}

} // namespace

VoiceTake synthesizeVoice(const VoiceRecipe &recipe) {
  static const std::vector<std::complex<double>> coefficients = glottalCoefficients();
  const auto frames = static_cast<size_t>(recipe.seconds * recipe.rate);
  VoiceTake take;
  take.samples.resize(frames);
  take.hz.resize(frames);
  double f[3] = {};
  formants(recipe.vowel, f);
  Resonator chain[3] = {
      {f[0], 80, recipe.rate}, {f[1], 100, recipe.rate}, {f[2], 120, recipe.rate}};
  std::vector<double> voice(frames);
  double phase = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    // The pitch function is called once per frame and must be set, as an empty std::function
    // throws.
    const double hz = recipe.pitch(static_cast<double>(i) / recipe.rate);
    take.hz[i] = hz > 0.0 ? hz : 0.0;
    double x = 0.0;
    if (hz > 0.0) {
      // A pitch of 100 Hz gets 55 harmonics, while 50 Hz would allow 110 and is held to 64.
      const int top = std::min(kHarmonics, static_cast<int>(kTopHz / hz));
      for (int h = 1; h <= top; ++h) {
        const std::complex<double> &c = coefficients[static_cast<size_t>(h)];
        const double angle = 2.0 * kPi * h * phase;
        // The sum runs over positive harmonics only. Doubling the real part accounts for their
        // mirrored negative ones.
        x += 2.0 * (c.real() * std::cos(angle) - c.imag() * std::sin(angle));
      }
      // Phase is accumulated in cycles, not computed from time, so the wave stays continuous when
      // the pitch changes. It stands still while unvoiced.
      phase += hz / recipe.rate;
      phase -= std::floor(phase);
    }
    // The resonators also run on zero input, so a voiced stretch rings out into the silence after
    // it.
    for (Resonator &r : chain) x = r.run(x);
    voice[i] = x;
  }
  double peak = 0.0, power = 0.0;
  size_t voicedFrames = 0;
  for (size_t i = 0; i < frames; ++i) {
    peak = std::fmax(peak, std::fabs(voice[i]));
    if (take.hz[i] > 0.0) {
      power += voice[i] * voice[i];
      ++voicedFrames;
    }
  }
  // A take with no sound gets scale 0, which avoids dividing by zero.
  const double scale = peak > 0.0 ? recipe.level / peak : 0.0;
  // This is the mean square of the scaled voice over voiced frames only, so pauses don't lower the
  // noise. With power 0.03 and snrDb 20 the noise bound is sqrt(3 * 0.03 * 0.01) = 0.03.
  power = voicedFrames > 0 ? power * scale * scale / static_cast<double>(voicedFrames) : 0.0;
  // White noise uniform in [-a, a] has power a^2 / 3.
  const double noise = std::sqrt(3.0 * power * std::pow(10.0, -recipe.snrDb / 10.0));
  // The generator relies on unsigned wraparound, and the same seed repeats the same noise.
  uint32_t state = recipe.seed * 747796405u + 2891336453u;
  const auto white = [&state] {
    state = state * 1664525u + 1013904223u;
    // Reading the state as signed gives values from -1 up to just below 1.
    return static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
  };
  for (size_t i = 0; i < frames; ++i) {
    double x = voice[i] * scale + noise * white();
    // Breath is an absolute level, untouched by the voice's scale, and draws a second random value
    // for the frame.
    if (take.hz[i] <= 0.0 && recipe.breath > 0.0) x += recipe.breath * white();
    take.samples[i] = static_cast<float>(x);
  }
  return take;
}

} // namespace testing_support
