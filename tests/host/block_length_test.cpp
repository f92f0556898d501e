// SPDX-License-Identifier: MIT
// The loaded plug-in vocodes every frame of every block, whatever block size the host
// announced, and treats an absurd sample rate as no rate at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"

namespace {

constexpr double kRate = 44100.0;

// A voice-like microphone: two tones that come and go.
float voiceAt(int frame) {
  const float t = static_cast<float>(frame) / static_cast<float>(kRate);
  return 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * t) * (0.6f + 0.4f * std::sin(7.0f * t)) +
         0.1f * std::sin(2.0f * 3.14159265f * 1900.0f * t);
}

class BlockLength : public LoadedPluginTest {
protected:
  // A second instance of the loaded library.
  std::unique_ptr<hostkit::Instance> another() { return hostkit::Instance::create(library, &host); }
  // One process call of `frames` of the voice starting at `first`; the left output.
  static std::vector<float> processVoice(hostkit::Instance &plugin, int first, int frames) {
    hostkit::ChannelBuffers in(2, frames), out(2, frames);
    for (int i = 0; i < frames; ++i) in.channel(0)[i] = in.channel(1)[i] = voiceAt(first + i);
    out.fill(12345.0f);
    plugin.process(in.pointers(), out.pointers(), frames);
    return {out.channel(0), out.channel(0) + frames};
  }
};

// Noise as carrier, so no sender is needed: the result depends only on the frames given.
TEST_F(BlockLength, LongerBlocksThanAnnouncedAreVocodedWhole) {
  struct Case {
    int announced;
    int frames;
  } cases[] = {{128, 1024}, {512, 4096}, {64, 6000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    auto small = another();
    auto matching = another();
    for (auto *plugin : {small.get(), matching.get()})
      plugin->setParameter(plugin->findParameter("source"), 1.0f);
    small->start(kRate, c.announced);
    matching->start(kRate, c.frames);
    for (int block = 0; block < 3; ++block) {
      const std::vector<float> got = processVoice(*small, block * c.frames, c.frames);
      const std::vector<float> want = processVoice(*matching, block * c.frames, c.frames);
      ASSERT_EQ(got, want) << "block " << block;
      double tail = 0.0;
      for (auto i = static_cast<size_t>(c.announced); i < got.size(); ++i)
        tail += static_cast<double>(got[i] * got[i]);
      EXPECT_GT(tail, 1e-6) << "frames past the announced size are vocoded";
    }
  }
}

// At a rate far beyond any audio interface the filter design loses its precision; the
// plug-in keeps its current rate, so a voice dies away to silence once the microphone does.
TEST_F(BlockLength, ExcessiveSampleRateKeepsTheCurrentOne) {
  for (double rate : {1e7, 5e7}) {
    SCOPED_TRACE(rate);
    auto plugin = another();
    plugin->setParameter(plugin->findParameter("source"), 1.0f);
    plugin->start(rate, 512);
    for (int block = 0; block < 100; ++block) processVoice(*plugin, block * 512, 512);
    hostkit::ChannelBuffers in(2, 512), out(2, 512);
    in.fill(0.0f);
    float peak = 0.0f;
    for (int block = 0; block < 400; ++block) {
      plugin->process(in.pointers(), out.pointers(), 512);
      if (block < 300) continue;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) peak = std::max(peak, std::fabs(out.channel(c)[i]));
    }
    EXPECT_LT(peak, 1e-6f);
  }
}

} // namespace
