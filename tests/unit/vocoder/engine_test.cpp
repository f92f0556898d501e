// SPDX-License-Identifier: MIT
// The engine's lifecycle and render steps, driven directly through prepare, reset, render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vocoder/factory_programs.h"
#include "vocoder_fixture.h"

namespace vocoder_test {
namespace {

using cobaltmouth::Cobaltmouth;
using namespace cobaltmouth;

TEST(EngineLifecycle, StartValuesBeforePrepare) {
  Cobaltmouth c;
  EXPECT_EQ(c.parameterCount(), kParamCount);
  EXPECT_EQ(c.programCount(), kProgramCount);
  EXPECT_EQ(c.sampleRate, 44100.0f);
  EXPECT_FALSE(c.designCurrent);
  EXPECT_EQ(c.maxBlockSize, 512);
  EXPECT_EQ(c.micState.noiseState, 777u);
  EXPECT_TRUE(c.carrierLeft.empty());
  EXPECT_TRUE(c.carrierRight.empty());
  EXPECT_EQ(c.bandState.bandFilters.banks[3].b0[7], 0.0f);
  EXPECT_NEAR(c.normalizedValue(kRelease), 0.4896f, 1e-4f);

  // Not prepared: render writes nothing.
  std::vector<float> mic = constant(64, 0.5f);
  std::vector<float> out = constant(64, kUntouched);
  float *inputs[2] = {mic.data(), mic.data()};
  float *outputs[2] = {out.data(), out.data()};
  tov::ProcessBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.numInputs = block.numOutputs = 2;
  block.numFrames = 64;
  c.render(block);
  EXPECT_EQ(out, constant(64, kUntouched));
}

TEST(EngineLifecycle, PrepareSizesBuffersAndResets) {
  Cobaltmouth c;
  c.linkReader.segment = nullptr;
  c.bandState.bandEnv[3] = 0.5f;
  c.micState.noiseState = 9;
  c.micState.gateGain = 0.7f;
  c.bandState.bandFilters.banks[5].z2[15] = 1.0f;
  c.prepare(16, 48000.0);
  EXPECT_EQ(c.maxBlockSize, 64);
  EXPECT_EQ(c.carrierLeft.size(), 2048u);
  EXPECT_EQ(c.carrierRight.size(), 2048u);
  EXPECT_EQ(c.sampleRate, 48000.0f);
  EXPECT_EQ(c.bandState.bandEnv[3], 0.0f);
  EXPECT_EQ(c.micState.noiseState, 777u);
  EXPECT_EQ(c.micState.gateGain, 0.0f);
  EXPECT_EQ(c.bandState.bandFilters.banks[5].z2[15], 0.0f);
  // The carrier buffers hold one link slot whatever the announced block size.
  const float *buffer = c.carrierLeft.data();
  for (int size : {1000, 4096, 134217728}) {
    c.prepare(size, 48000.0);
    EXPECT_EQ(c.maxBlockSize, size);
    EXPECT_EQ(c.carrierLeft.size(), 2048u);
    EXPECT_EQ(c.carrierRight.size(), 2048u);
    EXPECT_EQ(c.carrierLeft.data(), buffer) << "not allocated again";
  }
}

TEST(EngineLifecycle, ResetClearsStatesButKeepsCoefficientsAndSizes) {
  Engine e(128);
  e.render(speechLike(128));
  Cobaltmouth &c = e.plugin;
  const float b0 = c.bandState.bandFilters.banks[2].b0[4];
  ASSERT_NE(b0, 0.0f);
  ASSERT_NE(c.bandState.bandFilters.banks[0].z1[4], 0.0f);
  c.holdActive = true;
  c.bandState.heldEnv[2] = 0.3f;
  c.reset();
  EXPECT_EQ(c.bandState.bandFilters.banks[2].b0[4], b0);
  for (const SectionBank &bank : c.bandState.bandFilters.banks)
    for (int j = 0; j < kMaxBands; ++j) EXPECT_TRUE(bank.z1[j] == 0.0f && bank.z2[j] == 0.0f);
  EXPECT_EQ(c.micState.detectorHighPass[0].z1, 0.0f);
  EXPECT_EQ(c.micState.hissHighPass[1].z2, 0.0f);
  EXPECT_EQ(c.bandState.heldEnv[2], 0.0f);
  EXPECT_FALSE(c.holdActive);
  EXPECT_FALSE(c.designCurrent);
  EXPECT_EQ(c.micState.levelEnv, 0.0f);
  EXPECT_EQ(c.micState.sibilanceEnv, 0.0f);
  EXPECT_EQ(c.micState.noiseState, 777u);
  EXPECT_EQ(c.designedBands, 16);
  EXPECT_EQ(c.maxBlockSize, 128);
  EXPECT_EQ(c.carrierLeft.size(), 2048u);
}

// A rate of 1 Hz or less, not a number or beyond float range leaves the engine at a usable
// rate.
TEST(EngineLifecycle, UnusableSampleRateKeepsTheCurrentOne) {
  const double bad[] = {0.0,
                        1.0,
                        -44100.0,
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        1e300,
                        1e-30,
                        768001.0,
                        1e7};
  for (double rate : bad) {
    Engine e(256, 48000.0);
    e.plugin.prepare(256, rate);
    EXPECT_EQ(e.plugin.sampleRate, 48000.0f) << rate;
    e.set(kSource, 2);
    const Stereo out = e.render(speechLike(256));
    for (const SectionBank &bank : e.plugin.bandState.bandFilters.banks)
      for (int j = 0; j < kMaxBands; ++j)
        ASSERT_TRUE(std::isfinite(bank.b0[j]) && std::isfinite(bank.a1[j])) << rate;
    float energy = 0.0f;
    for (float v : out.left) energy += v * v;
    EXPECT_TRUE(std::isfinite(energy)) << rate;
    EXPECT_GT(energy, 0.0f) << rate;
  }
}

// The settings kept between blocks depend on the rate as well: prepare at a new rate
// derives them again although no parameter changed.
TEST(EngineRender, ANewSampleRateDerivesTheSettingsAgain) {
  Engine e;
  e.render(speechLike(64));
  e.plugin.prepare(256, 96000.0);
  e.render(speechLike(64));
  float plain[kParamCount];
  for (int i = 0; i < kParamCount; ++i) plain[i] = e.plugin.plainValue(i);
  const FrameSettings expected = deriveSettings(plain, 96000.0f).frame;
  EXPECT_EQ(e.plugin.settings.frame.attackStep, expected.attackStep);
  EXPECT_EQ(e.plugin.settings.frame.releaseStep, expected.releaseStep);
}

TEST(EngineRender, NoiseSequenceAfterReset) {
  Engine e;
  e.render(constant(1, 0.0f));
  EXPECT_EQ(static_cast<int32_t>(e.plugin.micState.noiseState), -1987727148);
  EXPECT_NEAR(static_cast<int32_t>(e.plugin.micState.noiseState) / 2147483648.0, -0.925608, 1e-6);

  Engine noise;
  noise.set(kSource, 2);
  noise.render(constant(1, 0.0f));
  EXPECT_EQ(static_cast<int32_t>(noise.plugin.micState.noiseState), -1050581469);
  EXPECT_NEAR(-1050581469 / 2147483648.0, -0.489215, 1e-6);

  Engine mix;
  mix.set(kSource, 1);
  mix.render(constant(3, 0.0f));
  Engine synth;
  synth.render(constant(6, 0.0f));
  EXPECT_EQ(mix.plugin.micState.noiseState, synth.plugin.micState.noiseState)
      << "Mix draws twice per frame";
}

// With a closed gate and full dry signal the output is the drive stage alone.
TEST(EngineRender, SmallAndLargeSignalGainOfTheDriveStage) {
  struct Case {
    float drive;
    float input;
    double expected;
  };
  const Case cases[] = {
      {0.0f, 1e-3f, 0.6 * std::tanh(1e-3) / std::tanh(1.0)}, // gain 0.7878
      {100.0f, 1e-3f, 3.0067e-3},
      {100.0f, 100.0f, 0.6013},
      {100.0f, -100.0f, -0.6013},
  };
  for (const Case &c : cases) {
    Engine e;
    e.set(kMicGain, 0.0f);
    e.set(kGate, -20.0f);
    e.set(kDry, 100.0f);
    e.set(kDrive, c.drive);
    e.set(kCons, 0.0f);
    const Stereo out = e.render(constant(64, c.input));
    for (size_t i : {0u, 63u}) {
      EXPECT_NEAR(out.left[i], c.expected, 1e-4 * std::fabs(c.expected))
          << c.drive << " " << c.input;
      EXPECT_EQ(out.right[i], out.left[i]);
    }
  }
  EXPECT_NEAR(0.6 * std::tanh(1e-3) / std::tanh(1.0) / 1e-3, 0.7878, 1e-4);
}

// Width 0 sends mid alone; width 100 passes left and right unchanged into the drive stage.
TEST(EngineRender, WidthBlendsSideIntoMid) {
  auto run = [](float width) {
    Engine e;
    e.set(kSource, 2);
    e.set(kDrive, 0.0f);
    e.set(kWidth, width);
    e.render(speechLike(256));
    return e.render(speechLike(256));
  };
  const Stereo full = run(100.0f);
  const Stereo none = run(0.0f);
  const Stereo half = run(50.0f);
  const double scale = 0.6 / std::tanh(1.0);
  double differs = 0.0;
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(none.left[i], none.right[i]);
    const double l = std::atanh(static_cast<double>(full.left[i]) / scale);
    const double r = std::atanh(static_cast<double>(full.right[i]) / scale);
    differs = std::max(differs, std::fabs(l - r));
    EXPECT_NEAR(none.left[i], scale * std::tanh((l + r) / 2), 1e-5);
    EXPECT_NEAR(half.left[i], scale * std::tanh((l + r) / 2 + (l - r) / 4), 1e-5);
    EXPECT_NEAR(half.right[i], scale * std::tanh((l + r) / 2 - (l - r) / 4), 1e-5);
  }
  EXPECT_GT(differs, 1e-3) << "independent noise carriers make left and right differ";
}

TEST(EngineRender, MicSelection) {
  const std::vector<float> voice = speechLike(512);
  std::vector<float> half(voice);
  for (float &v : half) v *= 0.5f;
  const std::vector<float> silence = constant(512, 0.0f);
  const std::vector<float> other = sine(512, 300.0f, 0.4f);

  Engine sum; // "Sum" of a left-only signal is half of it
  sum.set(kSource, 2);
  Engine left;
  left.set(kSource, 2);
  left.set(kMic, 0);
  Engine right;
  right.set(kSource, 2);
  right.set(kMic, 1);
  const Stereo a = sum.render(voice, silence);
  const Stereo b = left.render(half, other);
  const Stereo c = right.render(other, half);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(c.left, b.left);
}

TEST(EngineRender, MonoBlockUsesInputZeroAndWritesOutputZeroOnly) {
  const std::vector<float> voice = speechLike(256);
  Engine stereo;
  stereo.set(kSource, 2);
  stereo.set(kMic, 0);
  const Stereo expected = stereo.render(voice, constant(256, 0.0f));

  Engine mono;
  mono.set(kSource, 2);
  mono.set(kMic, 1); // ignored: there is one input
  std::vector<float> out0 = constant(256, kUntouched);
  std::vector<float> out1 = constant(256, kUntouched);
  float *inputs[1] = {const_cast<float *>(voice.data())};
  float *outputs[2] = {out0.data(), out1.data()};
  tov::ProcessBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.numInputs = 1;
  block.numOutputs = 1;
  block.numFrames = 256;
  mono.plugin.render(block);
  EXPECT_EQ(out0, expected.left);
  EXPECT_EQ(out1, constant(256, kUntouched));
}

TEST(EngineRender, NullChannelPointersAreMissingChannels) {
  const std::vector<float> voice = speechLike(256);
  Engine reference;
  reference.set(kSource, 2);
  const Stereo expected = reference.render(voice);

  struct Case {
    bool inputsArray, input0, input1, outputsArray, output0, output1;
  };
  const Case cases[] = {
      {false, true, true, true, true, true},  // no input array: nothing written
      {true, false, false, true, true, true}, // both inputs null: nothing written
      {true, false, true, true, true, true},  // input 1 alone serves as microphone
      {true, true, true, false, true, true},  // no output array
      {true, true, true, true, false, true},  // output 0 null, output 1 written
  };
  for (const Case &c : cases) {
    Engine e;
    e.set(kSource, 2);
    std::vector<float> out0 = constant(256, kUntouched);
    std::vector<float> out1 = constant(256, kUntouched);
    float *mic = const_cast<float *>(voice.data());
    float *inputs[2] = {c.input0 ? mic : nullptr, c.input1 ? mic : nullptr};
    float *outputs[2] = {c.output0 ? out0.data() : nullptr, c.output1 ? out1.data() : nullptr};
    tov::ProcessBlock block;
    block.inputs = c.inputsArray ? inputs : nullptr;
    block.outputs = c.outputsArray ? outputs : nullptr;
    block.numInputs = block.numOutputs = 2;
    block.numFrames = 256;
    e.plugin.render(block);
    const bool rendered = c.inputsArray && (c.input0 || c.input1);
    EXPECT_EQ(out0,
              rendered && c.outputsArray && c.output0 ? expected.left : constant(256, kUntouched));
    EXPECT_EQ(out1,
              rendered && c.outputsArray && c.output1 ? expected.right : constant(256, kUntouched));
    EXPECT_EQ(e.plugin.micState.noiseState != 777u, rendered);
  }
}

// A level exactly at the threshold is below it: an open gate closes at 0.002 per sample.
TEST(EngineRender, GateClosesAtTheThreshold) {
  const float threshold = std::pow(10.0f, -40.0f / 20.0f);
  for (const float level : {threshold, std::nextafter(threshold, 1.0f)}) {
    Engine e;
    e.set(kGate, -40.0f);
    e.set(kMicGain, 0.0f);
    e.plugin.micState.levelEnv = level;
    e.plugin.micState.gateGain = 1.0f;
    e.render(constant(1, level));
    if (level == threshold) {
      EXPECT_FLOAT_EQ(e.plugin.micState.gateGain, 0.998f);
      e.render(constant(99, level));
      EXPECT_NEAR(e.plugin.micState.gateGain, std::pow(0.998, 100), 1e-5);
    } else {
      EXPECT_EQ(e.plugin.micState.gateGain, 1.0f);
    }
  }
}

// Attack 4 ms at 44.1 kHz: a band envelope moves 0.5653 % of the way up per sample.
TEST(EngineRender, EnvelopeCoefficients) {
  Engine e;
  e.set(kAttack, 4.0f);
  e.set(kRelease, 60.0f);
  e.render(constant(1, 0.0f)); // designs the bank
  e.plugin.reset();
  // With a silent microphone the second analysis section outputs its z1 on the first frame.
  e.plugin.bandState.bandFilters.banks[kAnalysisSecond].z1[0] = 1.0f;
  e.plugin.bandState.bandEnv[1] = 1.0f;
  e.render(constant(1, 0.0f));
  EXPECT_NEAR(e.plugin.bandState.bandEnv[0], 1.0 - 0.994347, 2e-6);
  EXPECT_NEAR(e.plugin.bandState.bandEnv[1], std::exp(-1.0 / (0.060 * 44100.0)), 2e-6);
}

TEST(EngineLifecycle, HighestSampleRatesAreTaken) {
  for (double rate : {192000.0, 384000.0, 768000.0}) {
    Engine e(256, 48000.0);
    e.plugin.prepare(256, rate);
    EXPECT_EQ(e.plugin.sampleRate, static_cast<float>(rate));
  }
}

// Every frame of a block is vocoded, whatever block size was announced: a long block comes
// out as the same frames rendered in consecutive blocks of at most one link slot.
TEST(EngineRender, LongBlocksAreVocodedWhole) {
  struct Case {
    int announced;
    int frames;
  } cases[] = {{128, 1024}, {64, 2049}, {512, 4096}, {2048, 6000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    Engine whole(c.announced);
    whole.set(kSource, 2);
    const std::vector<float> voice = speechLike(c.frames);
    const Stereo out = whole.render(voice);

    Engine pieces(2048);
    pieces.set(kSource, 2);
    std::vector<float> left, right;
    for (int offset = 0; offset < c.frames; offset += 2048) {
      const int frames = std::min(2048, c.frames - offset);
      const std::vector<float> part(voice.begin() + offset, voice.begin() + offset + frames);
      const Stereo piece = pieces.render(part);
      left.insert(left.end(), piece.left.begin(), piece.left.end());
      right.insert(right.end(), piece.right.begin(), piece.right.end());
    }
    EXPECT_EQ(out.left, left);
    EXPECT_EQ(out.right, right);
    EXPECT_EQ(std::count(out.left.begin(), out.left.end(), kUntouched), 0);
  }
}

// Each piece of a long block reads the carrier for its own position: three slots published
// for one 6000-frame block are heard one after the other.
TEST(EngineRender, EachPieceOfALongBlockReadsItsOwnCarrier) {
  const Stereo chord = sawChord(6000);
  const std::vector<float> voice = speechLike(6000);
  const auto slice = [](const std::vector<float> &v, int offset, int frames) {
    return std::vector<float>(v.begin() + offset, v.begin() + offset + frames);
  };
  // Both engines first take one short block, so the slots that follow are read in order.
  const auto started = [&](Engine &e) {
    e.useSegment();
    e.set(kDry, 0.0f);
    e.publish(1, constant(256, 0.1f), constant(256, -0.1f));
    e.render(speechLike(256));
  };

  Engine whole(512);
  started(whole);
  for (int offset = 0; offset < 6000; offset += 2048) {
    const int frames = std::min(2048, 6000 - offset);
    whole.publish(1, slice(chord.left, offset, frames), slice(chord.right, offset, frames));
  }
  const Stereo out = whole.render(voice);
  EXPECT_EQ(whole.plugin.linkReader.nextPublication(), 5u) << "all three slots were read";

  Engine pieces(2048);
  started(pieces);
  std::vector<float> left;
  for (int offset = 0; offset < 6000; offset += 2048) {
    const int frames = std::min(2048, 6000 - offset);
    pieces.publish(1, slice(chord.left, offset, frames), slice(chord.right, offset, frames));
    const Stereo piece = pieces.render(slice(voice, offset, frames));
    left.insert(left.end(), piece.left.begin(), piece.left.end());
  }
  EXPECT_EQ(out.left, left);
  float energy = 0.0f;
  for (size_t i = 4096; i < 6000; ++i) energy += out.left[i] * out.left[i];
  EXPECT_GT(energy, 1e-3f) << "the last piece is vocoded with its own carrier";
}

TEST(EngineRender, HoldFreezesEnvelopesAcrossBandChanges) {
  Engine e;
  e.set(kSource, 2);
  e.render(speechLike(2048));
  float before[16];
  std::copy(e.plugin.bandState.bandEnv, e.plugin.bandState.bandEnv + 16, before);
  e.set(kHold, 1);
  e.render(speechLike(256));
  EXPECT_TRUE(e.plugin.holdActive);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(e.plugin.bandState.heldEnv[j], before[j]);
    EXPECT_EQ(e.plugin.bandState.bandEnv[j], before[j]) << "analysis stands still";
  }
  e.set(kBands, 0);
  e.render(speechLike(256));
  e.set(kBands, 2);
  const Stereo held = e.render(speechLike(256));
  for (int j = 0; j < 16; ++j) EXPECT_EQ(e.plugin.bandState.heldEnv[j], before[j]);
  float energy = 0.0f;
  for (float v : held.left) energy += v * v;
  EXPECT_GT(energy, 0.0f);
  e.set(kHold, 0);
  e.render(speechLike(256));
  EXPECT_FALSE(e.plugin.holdActive);
  EXPECT_NE(e.plugin.bandState.bandEnv[5], before[5]) << "analysis resumes";
}

// Without a link segment the carrier is silence: Synth gives nothing, Noise still vocodes.
TEST(EngineRender, NoSegmentMeansSilentCarrier) {
  for (int source : {0, 1, 2}) {
    Engine e(512);
    e.set(kSource, static_cast<float>(source));
    e.set(kCons, 0.0f);
    e.render(speechLike(512));
    const Stereo out = e.render(speechLike(512));
    float peak = 0.0f;
    for (float v : out.left) peak = std::max(peak, std::fabs(v));
    if (source == 0)
      EXPECT_EQ(peak, 0.0f);
    else
      EXPECT_GT(peak, 1e-3f) << source;
  }
}

TEST(EngineRender, ConsonantsOffLeaveHissSectionsStill) {
  Engine e(512);
  e.set(kCons, 0.0f);
  const Stereo out = e.render(speechLike(512));
  EXPECT_EQ(e.plugin.micState.hissHighPass[0].z1, 0.0f);
  EXPECT_EQ(e.plugin.micState.hissHighPass[1].z2, 0.0f);
  EXPECT_NE(e.plugin.micState.noiseState, 777u);
  for (float v : out.left) ASSERT_EQ(v, 0.0f);

  Engine on(2048);
  on.set(kCons, 100.0f);
  on.set(kGate, -80.0f);
  const Stereo hiss = on.render(speechLike(2048));
  EXPECT_NE(on.plugin.micState.hissHighPass[0].z1, 0.0f);
  float peak = 0.0f;
  for (size_t i = 0; i < hiss.left.size(); ++i) {
    peak = std::max(peak, std::fabs(hiss.left[i]));
    // Right gets 0.9 of the consonant noise (no carrier here, drive 15 %).
    if (std::fabs(hiss.left[i]) > 1e-4f) {
      const double k = 1.6;
      const double scale = 0.6 / std::tanh(0.6 * k + 0.4);
      const double l = std::atanh(static_cast<double>(hiss.left[i]) / scale) / k;
      const double r = std::atanh(static_cast<double>(hiss.right[i]) / scale) / k;
      ASSERT_NEAR(r, 0.9 * l, 1e-4 * std::fabs(l) + 1e-7);
    }
  }
  EXPECT_GT(peak, 1e-3f);
}

TEST(EngineRender, ChangedDesignValuesRedesign) {
  Engine e;
  e.render(speechLike(256));
  EXPECT_EQ(e.plugin.designedBands, 16);
  EXPECT_TRUE(e.plugin.designCurrent);
  EXPECT_EQ(e.plugin.designedFormant, 0.0f);
  EXPECT_EQ(e.plugin.designedFocus, 0.5f);
  // Unchanged parameters: no new design (a poked coefficient survives).
  e.plugin.bandState.bandFilters.banks[0].b0[0] = 0.5f;
  e.render(speechLike(256));
  EXPECT_EQ(e.plugin.bandState.bandFilters.banks[0].b0[0], 0.5f);
  // Focus 50 to 60: a new design, states carry on.
  const float z1 = e.plugin.bandState.bandFilters.banks[2].z1[3];
  const float a1Before = e.plugin.bandState.bandFilters.banks[2].a1[3];
  e.set(kFocus, 60.0f);
  e.renderNoFrames();
  EXPECT_NE(e.plugin.bandState.bandFilters.banks[0].b0[0], 0.5f);
  EXPECT_NE(e.plugin.bandState.bandFilters.banks[2].a1[3], a1Before);
  EXPECT_EQ(e.plugin.bandState.bandFilters.banks[2].z1[3], z1);
  // 16 to 8 bands: slots 8 to 15 keep their coefficients and states.
  const Biquad slot12 = e.plugin.bandState.bandFilters.section(4, 12);
  e.set(kBands, 0);
  e.render(speechLike(256));
  EXPECT_EQ(e.plugin.designedBands, 8);
  EXPECT_EQ(e.plugin.bandState.bandFilters.banks[4].a1[12], slot12.a1);
  EXPECT_EQ(e.plugin.bandState.bandFilters.banks[4].z1[12], slot12.z1);
  EXPECT_EQ(e.plugin.bandState.bandFilters.banks[4].z2[12], slot12.z2);
}

// A change of Formant or Focus too small to move any formula of the three values together
// still redesigns: every 0.1 % step of Focus, and two settings whose weighted sums agree.
TEST(EngineRender, EverySmallChangeRedesigns) {
  const auto redesigned = [](Engine &e) {
    e.plugin.bandState.bandFilters.banks[kAnalysisFirst].b0[0] = 0.5f;
    e.renderNoFrames();
    return e.plugin.bandState.bandFilters.banks[kAnalysisFirst].b0[0] != 0.5f;
  };
  Engine e;
  e.renderNoFrames();
  int missed = 0;
  for (int tenths = 1; tenths <= 1000; ++tenths) {
    e.set(kFocus, static_cast<float>(tenths) * 0.1f);
    if (!redesigned(e)) ++missed;
  }
  EXPECT_EQ(missed, 0) << "Focus steps of 0.1 % at 16 bands left without a new design";

  struct Setting {
    float formant, focus;
  } pairs[][2] = {{{0.0f, 50.0f}, {0.0264f, 0.0f}}, {{0.0264f, 0.0f}, {0.0f, 50.0f}}};
  for (const auto &pair : pairs) {
    Engine switched;
    switched.set(kFormant, pair[0].formant);
    switched.set(kFocus, pair[0].focus);
    switched.renderNoFrames();
    switched.set(kFormant, pair[1].formant);
    switched.set(kFocus, pair[1].focus);
    switched.renderNoFrames();
    Engine fresh;
    fresh.set(kFormant, pair[1].formant);
    fresh.set(kFocus, pair[1].focus);
    fresh.renderNoFrames();
    for (int b = 0; b < kBankCount; ++b)
      for (int j = 0; j < kMaxBands; ++j) {
        const Biquad &got = switched.plugin.bandState.bandFilters.section(b, j);
        const Biquad &want = fresh.plugin.bandState.bandFilters.section(b, j);
        ASSERT_TRUE(got.b0 == want.b0 && got.a1 == want.a1 && got.a2 == want.a2)
            << "formant " << pair[1].formant << " focus " << pair[1].focus << " bank " << b
            << " band " << j;
      }
  }
}

// A sample that is not finite does not poison the engine: it counts as silence.
TEST(EngineRender, NonFiniteMicrophoneSampleCountsAsSilence) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), 3e38f}) {
    std::vector<float> poisoned = speechLike(256);
    std::vector<float> clean = poisoned;
    poisoned[100] = bad;
    clean[100] = 0.0f;
    Engine a;
    a.set(kSource, 2);
    a.set(kDry, 50.0f);
    Engine b;
    b.set(kSource, 2);
    b.set(kDry, 50.0f);
    b.set(kMicGain, 0.0f);
    a.set(kMicGain, 0.0f);
    const Stereo outA = a.render(poisoned);
    const Stereo outB = b.render(clean);
    if (!std::isfinite(bad)) {
      EXPECT_EQ(outA.left, outB.left);
      EXPECT_EQ(outA.right, outB.right);
    }
    // Later blocks are finite and carry signal again.
    for (int block = 0; block < 4; ++block) {
      const Stereo later = a.render(speechLike(256));
      float energy = 0.0f;
      for (float v : later.left) {
        ASSERT_TRUE(std::isfinite(v)) << bad;
        energy += v * v;
      }
      EXPECT_GT(energy, 0.0f);
    }
  }
}

// Input that passes the microphone guard can still overflow a filter; the engine starts over
// instead of staying stuck. A stuck engine is not caught by finiteness alone: the saturator
// turns NaN into full-scale DC.
TEST(EngineRender, OverflowedStateRecoversByResetting) {
  Engine e;
  e.set(kMic, 0.0f);
  e.set(kMicGain, 0.0f);
  e.render(constant(256, 3e38f), constant(256, 0.0f));
  bool statesFinite = std::isfinite(e.plugin.micState.sibilanceEnv) &&
                      std::isfinite(e.plugin.micState.levelEnv) &&
                      std::isfinite(e.plugin.micState.gateGain);
  const auto check = [&statesFinite](const Biquad &s) {
    statesFinite = statesFinite && std::isfinite(s.z1) && std::isfinite(s.z2);
  };
  for (int b = 0; b < kBankCount; ++b)
    for (int j = 0; j < kMaxBands; ++j) check(e.plugin.bandState.bandFilters.section(b, j));
  for (int s = 0; s < 2; ++s) {
    check(e.plugin.micState.detectorHighPass[s]);
    check(e.plugin.micState.hissHighPass[s]);
  }
  for (float v : e.plugin.bandState.bandEnv) statesFinite = statesFinite && std::isfinite(v);
  EXPECT_TRUE(statesFinite);
  const Stereo quiet = e.render(constant(256, 0.0f));
  float peak = 0.0f;
  for (size_t i = 0; i < quiet.left.size(); ++i)
    peak = std::max({peak, std::fabs(quiet.left[i]), std::fabs(quiet.right[i])});
  EXPECT_LT(peak, 1e-3f);
}

// The carrier comes from the bus the "bus" parameter selects, read on every block.
TEST(EngineCarrier, SynthVocodesTheSelectedBus) {
  for (int busIndex : {0, 2}) {
    Engine e;
    e.useSegment();
    e.set(kBus, static_cast<float>(busIndex));
    e.set(kCons, 0.0f);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
      const Stereo chord = sawChord(256, 44100.0f, block * 256);
      e.publish(3, chord.left, chord.right);
      const Stereo out = e.render(speechLike(256, 44100.0f, static_cast<uint32_t>(7 + block)));
      for (float v : out.left) peak = std::max(peak, std::fabs(v));
    }
    if (busIndex == 2)
      EXPECT_GT(peak, 1e-3f) << "bus 3 carries the chord";
    else
      EXPECT_EQ(peak, 0.0f) << "bus 1 is silent";
  }
}

TEST(EngineCarrier, ReadEveryBlockWhateverTheSource) {
  Engine e;
  e.useSegment();
  e.set(kSource, 2);
  const Stereo chord = sawChord(256);
  for (uint32_t k = 1; k <= 3; ++k) {
    ASSERT_EQ(e.publish(1, chord.left, chord.right), k);
    e.render(speechLike(256));
    EXPECT_EQ(e.plugin.linkReader.nextPublication(), k + 1);
  }
}

// A carrier sample that is not finite (the bus is written by other programs, the host's
// sidechain by anything) is silence, whether it comes over the link or with the block.
TEST(EngineCarrier, NonFiniteCarrierSampleCountsAsSilence) {
  const Stereo chord = sawChord(256);
  Stereo poisoned = chord;
  poisoned.left[10] = std::numeric_limits<float>::quiet_NaN();
  poisoned.right[20] = std::numeric_limits<float>::infinity();
  poisoned.right[255] = -std::numeric_limits<float>::infinity();
  Stereo zeroed = chord;
  zeroed.left[10] = 0.0f;
  zeroed.right[20] = 0.0f;
  zeroed.right[255] = 0.0f;
  const std::vector<float> voice = speechLike(256);
  for (const bool fromHost : {false, true}) {
    SCOPED_TRACE(fromHost ? "with the block" : "over the link");
    Engine a;
    Engine b;
    Stereo outA, outB;
    if (fromHost) {
      outA = a.render(voice, voice, poisoned.left.data(), poisoned.right.data());
      outB = b.render(voice, voice, zeroed.left.data(), zeroed.right.data());
    } else {
      a.useSegment();
      b.useSegment();
      a.publish(1, poisoned.left, poisoned.right);
      b.publish(1, zeroed.left, zeroed.right);
      outA = a.render(voice);
      outB = b.render(voice);
    }
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
    for (float v : outA.left) ASSERT_TRUE(std::isfinite(v));
    float peak = 0.0f;
    for (float v : outA.right) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f) << "the rest of the carrier is vocoded";
  }
}

// A carrier handed over with the block is vocoded as the same carrier read from the link
// would be, and the link is then not read at all; a single channel serves as both.
TEST(EngineCarrier, HostCarrierReplacesTheLinkRead) {
  struct Case {
    bool left;
    bool right;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << ", right " << c.right);
    Engine viaLink;
    viaLink.useSegment();
    Engine viaHost;
    viaHost.useSegment();
    float peak = 0.0f;
    for (int block = 0; block < 6; ++block) {
      const Stereo chord = sawChord(256, 44100.0f, block * 256);
      const std::vector<float> &shown = c.left ? chord.left : chord.right;
      viaLink.publish(1, c.left ? chord.left : shown, c.right ? chord.right : shown);
      // Something else on the host-fed engine's bus, which it must not hear.
      const Stereo other = sawChord(256, 44100.0f, block * 256 + 77);
      viaHost.publish(1, other.left, other.right);
      const std::vector<float> voice = speechLike(256, 44100.0f, static_cast<uint32_t>(3 + block));
      const Stereo expected = viaLink.render(voice);
      const Stereo got = viaHost.render(voice, voice, c.left ? chord.left.data() : nullptr,
                                        c.right ? chord.right.data() : nullptr);
      ASSERT_EQ(got.left, expected.left) << "block " << block;
      ASSERT_EQ(got.right, expected.right) << "block " << block;
      for (float v : got.left) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 1e-3f) << "the carrier was heard";
    EXPECT_FALSE(viaHost.plugin.linkReader.following());
    EXPECT_EQ(viaHost.plugin.linkReader.counters().framesDelivered, 0u);
  }
}

TEST(FactoryPrograms, StoredNormalizedValues) {
  Cobaltmouth c;
  auto apply = [&c](const char *name) {
    for (int p = 0; p < c.programCount(); ++p)
      if (c.program(p).name == name) c.setProgram(p);
    EXPECT_EQ(c.program(c.currentProgram()).name, name);
  };
  apply("Hold Pad");
  EXPECT_NEAR(c.normalizedValue(kAttack), 0.5654f, 1e-4f);
  EXPECT_NEAR(c.normalizedValue(kRelease), 0.7268f, 1e-4f);
  EXPECT_EQ(c.plainValue(kHold), 0.0f);
  apply("Giant");
  EXPECT_NEAR(c.normalizedValue(kFormant), 0.2083f, 1e-4f);
  EXPECT_EQ(c.normalizedValue(kBands), 0.5f);
  EXPECT_NEAR(c.plainValue(kFormant), -7.0f, 1e-5f);
  EXPECT_EQ(c.plainValue(kBands), 1.0f);
  EXPECT_NEAR(c.plainValue(kHigh), -4.0f, 1e-5f);
}

} // namespace
} // namespace vocoder_test
