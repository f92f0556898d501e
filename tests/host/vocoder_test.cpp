// SPDX-License-Identifier: MIT
// The loaded plug-in vocodes: with the "Noise" source (no sender needed) a microphone tone
// comes out as noise shaped around the tone's band, and a silent microphone gives silence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr int kSourceParam = 12;

// Power of `signal` at `hertz` (Goertzel).
double powerAt(const std::vector<float> &signal, double hertz) {
  const double w = 2.0 * M_PI * hertz / kRate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0.0;
  double s2 = 0.0;
  for (float x : signal) {
    const double s = static_cast<double>(x) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(signal.size());
}

class LoadedVocoder : public LoadedPluginTest {
protected:
  void SetUp() override {
    LoadedPluginTest::SetUp();
    if (HasFatalFailure()) return;
    instance->setParameter(kSourceParam, 1.0f); // "Noise"
    instance->start(kRate, kBlock);
  }

  // Runs `blocks` blocks of a microphone sine (amplitude 0 for silence); returns the left
  // output of the last half of them.
  std::vector<float> run(double hertz, float amplitude, int blocks) {
    hostkit::ChannelBuffers in(2, kBlock);
    hostkit::ChannelBuffers out(2, kBlock);
    std::vector<float> tail;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = (b * kBlock + i) / kRate;
        in.channel(0)[i] = in.channel(1)[i] =
            amplitude * static_cast<float>(std::sin(2 * M_PI * hertz * t));
      }
      instance->process(in.pointers(), out.pointers(), kBlock);
      if (b >= blocks / 2) tail.insert(tail.end(), out.channel(0), out.channel(0) + kBlock);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) EXPECT_TRUE(std::isfinite(out.channel(c)[i]));
    }
    return tail;
  }
};

TEST_F(LoadedVocoder, NoiseTakesTheShapeOfTheMicrophone) {
  const std::vector<float> out = run(1000.0, 0.3f, 64);
  const double atTone = powerAt(out, 1000.0);
  EXPECT_GT(atTone, 1e-5);
  for (double far : {150.0, 4500.0}) EXPECT_GT(atTone, 20.0 * powerAt(out, far)) << far;
}

TEST_F(LoadedVocoder, SilentMicrophoneGivesSilence) {
  for (float v : run(1000.0, 0.0f, 32)) ASSERT_EQ(v, 0.0f);
}

} // namespace
