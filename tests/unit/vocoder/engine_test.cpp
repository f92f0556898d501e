// SPDX-License-Identifier: MIT
// The engine's lifecycle and render steps, driven directly through prepare, reset, render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vocoder/factory_programs.h"
#include "vocoder/meter_table.h"
#include "vocoder_fixture.h"

namespace vocoder_test {
namespace {

using cobaltmouth::Cobaltmouth;
using namespace cobaltmouth;

TEST(EngineLifecycle, StartValuesBeforePrepare) {
  Cobaltmouth c(nullptr);
  EXPECT_EQ(c.parameterCount(), kParamCount);
  EXPECT_EQ(c.programCount(), kProgramCount);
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

// Prepare takes the rate and starts every running state over: after it an engine that ran
// sounds as a fresh one at that rate.
TEST(EngineLifecycle, PrepareTakesTheRateAndResets) {
  Engine fresh(64, 48000.0);
  fresh.set(kSource, 2);
  const Stereo expected = fresh.render(speechLike(256));
  Engine e;
  e.set(kSource, 2);
  e.render(speechLike(512, 44100.0f, 9));
  e.plugin.prepare(16, 48000.0);
  const Stereo out = e.render(speechLike(256));
  EXPECT_EQ(out.left, expected.left);
  EXPECT_EQ(out.right, expected.right);
  // The carrier buffers hold one link slot whatever the announced block size: every frame
  // of a long block is vocoded, as after any other prepare.
  Engine slot(2048, 48000.0);
  slot.set(kSource, 2);
  const Stereo whole = slot.render(speechLike(4096));
  for (int size : {1000, 4096, 134217728}) {
    e.plugin.prepare(size, 48000.0);
    const Stereo long4096 = e.render(speechLike(4096));
    EXPECT_EQ(long4096.left, whole.left) << size;
    EXPECT_EQ(long4096.right, whole.right) << size;
  }
}

// Reset clears every running state (filters, envelopes, the held envelopes, the gate, the
// noise generator) and keeps rate and buffers: the engine then sounds as a fresh one, with
// Hold on or off.
TEST(EngineLifecycle, ResetSoundsAsAFreshEngine) {
  for (const float hold : {0.0f, 1.0f}) {
    SCOPED_TRACE(hold);
    Engine e(128, 48000.0);
    e.set(kSource, 1);
    e.render(speechLike(128));
    e.set(kHold, 1.0f);
    e.render(speechLike(128, 48000.0f, 7));
    e.set(kHold, hold);
    e.plugin.reset();
    Engine fresh(128, 48000.0);
    fresh.set(kSource, 1);
    fresh.set(kHold, hold);
    for (int block = 0; block < 3; ++block) {
      const std::vector<float> voice = speechLike(128, 48000.0f, static_cast<uint32_t>(11 + block));
      const Stereo expected = fresh.render(voice);
      const Stereo out = e.render(voice);
      ASSERT_EQ(out.left, expected.left) << block;
      ASSERT_EQ(out.right, expected.right) << block;
    }
  }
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
  Engine at48k(256, 48000.0);
  at48k.set(kSource, 2);
  const Stereo expected = at48k.render(speechLike(256));
  for (double rate : bad) {
    Engine e(256, 48000.0);
    e.plugin.prepare(256, rate);
    e.set(kSource, 2);
    const Stereo out = e.render(speechLike(256));
    EXPECT_EQ(out.left, expected.left) << rate;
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
  e.set(kSource, 2);
  e.render(speechLike(64));
  e.plugin.prepare(256, 96000.0);
  Engine at96k(256, 96000.0);
  at96k.set(kSource, 2);
  const Stereo expected = at96k.render(speechLike(256));
  const Stereo out = e.render(speechLike(256));
  EXPECT_EQ(out.left, expected.left);
  EXPECT_EQ(out.right, expected.right);
}

// A fresh engine runs the frame kernel from the state a reset leaves, block after block.
TEST(EngineRender, RunsTheKernelFromTheResetState) {
  for (const float source : {0.0f, 1.0f, 2.0f}) {
    SCOPED_TRACE(source);
    Engine e;
    e.set(kSource, source);
    KernelRun kernel;
    kernel.set(kSource, source);
    for (int block = 0; block < 3; ++block) {
      const std::vector<float> voice = speechLike(256, 44100.0f, static_cast<uint32_t>(block));
      const Stereo expected = kernel.run(voice);
      const Stereo out = e.render(voice);
      ASSERT_EQ(out.left, expected.left) << block;
      ASSERT_EQ(out.right, expected.right) << block;
    }
  }
}

TEST(Kernel, NoiseSequenceFromTheResetSeed) {
  KernelRun synth;
  synth.run(constant(1, 0.0f));
  EXPECT_EQ(static_cast<int32_t>(synth.micState.noiseState), -1987727148);
  EXPECT_NEAR(static_cast<int32_t>(synth.micState.noiseState) / 2147483648.0, -0.925608, 1e-6);

  KernelRun noise;
  noise.set(kSource, 2);
  noise.run(constant(1, 0.0f));
  EXPECT_EQ(static_cast<int32_t>(noise.micState.noiseState), -1050581469);
  EXPECT_NEAR(-1050581469 / 2147483648.0, -0.489215, 1e-6);

  KernelRun mix;
  mix.set(kSource, 1);
  mix.run(constant(3, 0.0f));
  KernelRun six;
  six.run(constant(6, 0.0f));
  EXPECT_EQ(mix.micState.noiseState, six.micState.noiseState) << "Mix draws twice per frame";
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
  const Stereo expectedNext = reference.render(voice);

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
    // A block vocoded without outputs still moves the engine on.
    const Stereo next = e.render(voice);
    EXPECT_EQ(next.left, rendered ? expectedNext.left : expected.left);
  }
}

// A level exactly at the threshold is below it: an open gate closes at 0.002 per sample.
TEST(Kernel, GateClosesAtTheThreshold) {
  const float threshold = std::pow(10.0f, -40.0f / 20.0f);
  for (const float level : {threshold, std::nextafter(threshold, 1.0f)}) {
    KernelRun k;
    k.set(kGate, -40.0f);
    k.set(kMicGain, 0.0f);
    k.micState.levelEnv = level;
    k.micState.gateGain = 1.0f;
    k.run(constant(1, level));
    if (level == threshold) {
      EXPECT_FLOAT_EQ(k.micState.gateGain, 0.998f);
      k.run(constant(99, level));
      EXPECT_NEAR(k.micState.gateGain, std::pow(0.998, 100), 1e-5);
    } else {
      EXPECT_EQ(k.micState.gateGain, 1.0f);
    }
  }
}

// Attack 4 ms at 44.1 kHz: a band envelope moves 0.5653 % of the way up per sample.
TEST(Kernel, EnvelopeCoefficients) {
  KernelRun k;
  k.set(kAttack, 4.0f);
  k.set(kRelease, 60.0f);
  // With a silent microphone the second analysis section outputs its z1 on the first frame.
  k.bandState.bandFilters.banks[kAnalysisSecond].z1[0] = 1.0f;
  k.bandState.bandEnv[1] = 1.0f;
  k.run(constant(1, 0.0f));
  EXPECT_NEAR(k.bandState.bandEnv[0], 1.0 - 0.994347, 2e-6);
  EXPECT_NEAR(k.bandState.bandEnv[1], std::exp(-1.0 / (0.060 * 44100.0)), 2e-6);
}

TEST(EngineLifecycle, HighestSampleRatesAreTaken) {
  Engine at48k(256, 48000.0);
  at48k.set(kSource, 2);
  const Stereo kept = at48k.render(speechLike(256));
  for (double rate : {192000.0, 384000.0, 768000.0}) {
    Engine e(256, 48000.0);
    e.plugin.prepare(256, rate);
    e.set(kSource, 2);
    KernelRun kernel(static_cast<float>(rate));
    kernel.set(kSource, 2);
    const Stereo out = e.render(speechLike(256));
    EXPECT_EQ(out.left, kernel.run(speechLike(256)).left) << rate;
    EXPECT_NE(out.left, kept.left) << rate;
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
    e.set(kDry, 0.0f);
    e.publish(1, constant(256, 0.1f), constant(256, -0.1f));
    e.render(speechLike(256));
  };

  Engine whole = Engine::withOwnLink(512);
  started(whole);
  for (int offset = 0; offset < 6000; offset += 2048) {
    const int frames = std::min(2048, 6000 - offset);
    whole.publish(1, slice(chord.left, offset, frames), slice(chord.right, offset, frames));
  }
  const Stereo out = whole.render(voice);
  // Every frame of the three slots reached the vocoder, none stood in as zeros.
  EXPECT_EQ(whole.segment->buses[0].readFrames, 256u + 6000u);
  EXPECT_EQ(whole.segment->buses[0].readZeros, 0u);

  Engine pieces = Engine::withOwnLink(2048);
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

// Hold keeps the envelopes of the block it switches on at, through band changes, until it
// switches off: the engine sounds as the kernel run with those envelopes held.
TEST(EngineRender, HoldFreezesEnvelopesAcrossBandChanges) {
  Engine e;
  e.set(kSource, 2);
  KernelRun kernel;
  kernel.set(kSource, 2);
  const auto both = [&](int index, float value) {
    e.set(index, value);
    kernel.set(index, value);
  };
  const auto same = [&](uint32_t seed, const char *what) {
    const std::vector<float> voice = speechLike(256, 44100.0f, seed);
    const Stereo expected = kernel.run(voice);
    Stereo out = e.render(voice);
    EXPECT_EQ(out.left, expected.left) << what;
    EXPECT_EQ(out.right, expected.right) << what;
    return out;
  };
  e.render(speechLike(2048));
  kernel.run(speechLike(2048));
  float before[16];
  std::copy(kernel.bandState.bandEnv, kernel.bandState.bandEnv + 16, before);
  both(kHold, 1);
  kernel.holdNow();
  same(1, "hold switched on");
  for (int j = 0; j < 16; ++j)
    EXPECT_EQ(kernel.bandState.bandEnv[j], before[j]) << "analysis stands still";
  both(kBands, 0);
  same(2, "8 bands held");
  both(kBands, 2);
  const Stereo held = same(3, "16 bands held again");
  float energy = 0.0f;
  for (float v : held.left) energy += v * v;
  EXPECT_GT(energy, 0.0f);
  both(kHold, 0);
  same(4, "hold switched off");
  EXPECT_NE(kernel.bandState.bandEnv[5], before[5]) << "analysis resumes";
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

TEST(Kernel, ConsonantsOffLeaveHissSectionsStill) {
  KernelRun off;
  off.set(kCons, 0.0f);
  const Stereo out = off.run(speechLike(512));
  EXPECT_EQ(off.micState.hissHighPass[0].z1, 0.0f);
  EXPECT_EQ(off.micState.hissHighPass[1].z2, 0.0f);
  EXPECT_NE(off.micState.noiseState, 777u);
  for (float v : out.left) ASSERT_EQ(v, 0.0f);

  KernelRun on;
  on.set(kCons, 100.0f);
  on.set(kGate, -80.0f);
  const Stereo hiss = on.run(speechLike(2048));
  EXPECT_NE(on.micState.hissHighPass[0].z1, 0.0f);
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

// A change of the band count, Formant or Focus designs the filters again with their states
// carried on; slots a smaller band count leaves keep theirs for when it grows again. The
// engine sounds as the kernel run with a design for every block.
TEST(EngineRender, ChangedDesignValuesRedesign) {
  Engine e;
  e.set(kSource, 1);
  KernelRun kernel;
  kernel.set(kSource, 1);
  struct Step {
    int index;
    float value;
    const char *what;
  } steps[] = {{kFocus, 50.0f, "unchanged"},    {kFocus, 60.0f, "Focus 50 to 60"},
               {kBands, 0.0f, "16 to 8 bands"}, {kFormant, 3.0f, "Formant up"},
               {kBands, 2.0f, "8 to 16 bands"}, {kFocus, 60.0f, "unchanged"}};
  uint32_t seed = 1;
  for (const Step &step : steps) {
    e.set(step.index, step.value);
    kernel.set(step.index, step.value);
    const std::vector<float> voice = speechLike(256, 44100.0f, seed++);
    const Stereo expected = kernel.run(voice);
    const Stereo out = e.render(voice);
    EXPECT_EQ(out.left, expected.left) << step.what;
    EXPECT_EQ(out.right, expected.right) << step.what;
  }
}

// A change of Formant or Focus too small to move any formula of the three values together
// still redesigns: every 0.1 % step of Focus, and two settings whose weighted sums agree.
TEST(EngineRender, EverySmallChangeRedesigns) {
  // Noise vocoded by a voice: every coefficient of the design shows in the output.
  Engine e;
  e.set(kSource, 2);
  KernelRun kernel;
  kernel.set(kSource, 2);
  const std::vector<float> voice = speechLike(16);
  int missed = 0;
  for (int tenths = 1; tenths <= 1000; ++tenths) {
    e.set(kFocus, static_cast<float>(tenths) * 0.1f);
    kernel.set(kFocus, static_cast<float>(tenths) * 0.1f);
    if (e.render(voice).left != kernel.run(voice).left) ++missed;
  }
  EXPECT_EQ(missed, 0) << "Focus steps of 0.1 % at 16 bands left without a new design";

  struct Setting {
    float formant, focus;
  } pairs[][2] = {{{0.0f, 50.0f}, {0.0264f, 0.0f}}, {{0.0264f, 0.0f}, {0.0f, 50.0f}}};
  // A block of no frames designs and runs nothing else, so both start from the same states.
  for (const auto &pair : pairs) {
    Engine switched;
    switched.set(kSource, 2);
    switched.set(kFormant, pair[0].formant);
    switched.set(kFocus, pair[0].focus);
    switched.renderNoFrames();
    switched.set(kFormant, pair[1].formant);
    switched.set(kFocus, pair[1].focus);
    Engine fresh;
    fresh.set(kSource, 2);
    fresh.set(kFormant, pair[1].formant);
    fresh.set(kFocus, pair[1].focus);
    EXPECT_EQ(switched.render(voice).left, fresh.render(voice).left)
        << "formant " << pair[1].formant << " focus " << pair[1].focus;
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
  const Stereo quiet = e.render(constant(256, 0.0f));
  float peak = 0.0f;
  for (size_t i = 0; i < quiet.left.size(); ++i)
    peak = std::max({peak, std::fabs(quiet.left[i]), std::fabs(quiet.right[i])});
  EXPECT_LT(peak, 1e-3f);
  // Every state was started over: the engine goes on as a fresh one.
  Engine fresh;
  fresh.set(kMic, 0.0f);
  fresh.set(kMicGain, 0.0f);
  fresh.render(constant(256, 0.0f));
  const std::vector<float> voice = speechLike(256);
  EXPECT_EQ(e.render(voice, voice).left, fresh.render(voice, voice).left);
}

// The carrier comes from the bus the "bus" parameter selects, read on every block.
TEST(EngineCarrier, SynthVocodesTheSelectedBus) {
  for (int busIndex : {0, 2}) {
    Engine e = Engine::withOwnLink();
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
  Engine e = Engine::withOwnLink();
  e.set(kSource, 2);
  const Stereo chord = sawChord(256);
  float chordPeak = 0.0f;
  for (size_t i = 0; i < chord.left.size(); ++i)
    chordPeak = std::max({chordPeak, std::fabs(chord.left[i]), std::fabs(chord.right[i])});
  for (uint32_t k = 1; k <= 3; ++k) {
    ASSERT_EQ(e.publish(1, chord.left, chord.right), k);
    e.render(speechLike(256));
    EXPECT_EQ(e.segment->buses[0].readFrames, 256u * k);
    EXPECT_EQ(e.plugin.meterValue(kCarrierStatusMeter), 3.0f) << "Bus Live";
    EXPECT_NEAR(e.plugin.meterValue(kCarrierLevelMeter), 20.0f * std::log10(chordPeak), 0.01f);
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
    Engine a = fromHost ? Engine() : Engine::withOwnLink();
    Engine b = fromHost ? Engine() : Engine::withOwnLink();
    Stereo outA, outB;
    if (fromHost) {
      outA = a.render(voice, voice, poisoned.left.data(), poisoned.right.data());
      outB = b.render(voice, voice, zeroed.left.data(), zeroed.right.data());
    } else {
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
    Engine viaLink = Engine::withOwnLink();
    Engine viaHost = Engine::withOwnLink();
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
    for (const audiolink::LinkBus &bus : viaHost.segment->buses)
      EXPECT_EQ(bus.readFrames + bus.readLength, 0u) << "no read of the link";
  }
}

// The carrier samples the kernel was handed, in order, whatever it ran on.
std::vector<float> heardCarrierLeft;
std::vector<float> heardCarrierRight;

bool recordCarrier(const FrameSettings &, const FrameChannels &channels, BandState &, MicState &,
                   SignalPeaks &) {
  heardCarrierLeft.insert(heardCarrierLeft.end(), channels.carrierLeft,
                          channels.carrierLeft + channels.frames);
  heardCarrierRight.insert(heardCarrierRight.end(), channels.carrierRight,
                           channels.carrierRight + channels.frames);
  return true;
}

// A host carrier that counts only while it sounds (LV2's "Auto"): when it falls silent with
// a sender live on the bus, the carrier goes over to the bus in a linear crossfade of 10 ms
// (441 frames at 44.1 kHz), and back the same way when it sounds again.
TEST(EngineCarrier, AHostCarrierWhileItSoundsCrossfadesWithTheBus) {
  constexpr int kFrames = 256;
  constexpr int kFade = 441;
  constexpr float kBusLevel = 0.25f;
  constexpr float kHostLevel = 0.5f;
  Engine e = Engine::withOwnLink(kFrames, 44100.0);
  e.plugin.useKernel(&recordCarrier);
  heardCarrierLeft.clear();
  heardCarrierRight.clear();
  const std::vector<float> voice = speechLike(kFrames);
  const std::vector<float> bus = constant(kFrames, kBusLevel);
  const std::vector<float> sounding = constant(kFrames, kHostLevel);
  const std::vector<float> silent = constant(kFrames, 0.0f);
  // Four blocks each: the host's carrier sounds, falls silent, sounds again.
  const std::vector<float> *hostBlocks[12];
  for (int b = 0; b < 12; ++b) hostBlocks[b] = b >= 4 && b < 8 ? &silent : &sounding;
  for (const std::vector<float> *host : hostBlocks) {
    e.publish(1, bus, bus);
    float *inputs[2] = {const_cast<float *>(voice.data()), const_cast<float *>(voice.data())};
    std::vector<float> outLeft(kFrames), outRight(kFrames);
    float *outputs[2] = {outLeft.data(), outRight.data()};
    tov::ProcessBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = block.numOutputs = 2;
    block.numFrames = kFrames;
    block.sidechainLeft = host->data();
    block.sidechainRight = host->data();
    block.sidechainWhileSounding = true;
    e.plugin.render(block);
  }
  ASSERT_EQ(heardCarrierLeft.size(), size_t{12} * kFrames);
  for (int i = 0; i < 12 * kFrames; ++i) {
    const int block = i / kFrames;
    float expected = kHostLevel;
    if (block >= 4 && block < 8) {
      // From the silent host towards the bus: the bus scaled by the fade's weight.
      const int k = i - 4 * kFrames;
      expected = kBusLevel * std::min(1.0f, static_cast<float>(k + 1) / kFade);
    } else if (block >= 8) {
      // From the bus back to the host.
      const int k = i - 8 * kFrames;
      const float towardsBus = std::max(0.0f, 1.0f - static_cast<float>(k + 1) / kFade);
      expected = kHostLevel + (kBusLevel - kHostLevel) * towardsBus;
    }
    ASSERT_NEAR(heardCarrierLeft[static_cast<size_t>(i)], expected, 1e-4f) << "frame " << i;
    ASSERT_NEAR(heardCarrierRight[static_cast<size_t>(i)], expected, 1e-4f) << "frame " << i;
  }
  EXPECT_EQ(e.plugin.meterValue(kCarrierStatusMeter), static_cast<float>(kCarrierFromSidechain));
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
