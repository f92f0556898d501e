// SPDX-License-Identifier: MIT
// Drives one Cobaltmouth engine directly (plain parameter values, one render per block), or
// its frame kernel on the kernels' data.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/link_publisher.h"

#include "framework/process_block.h"
#include "vocoder/band_filter_bank.h"
#include "vocoder/cobaltmouth.h"
#include "vocoder/derived_settings.h"
#include "vocoder/parameter_table.h"

namespace vocoder_test {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// A constant that no render writes, marking frames left untouched.
inline constexpr float kUntouched = 12345.0f;

class Engine {
public:
  // No link file: the carrier is silence, as without a sender.
  explicit Engine(int maxBlock = 256, double rate = 44100.0) : Engine(maxBlock, rate, false) {}
  // An engine with a link segment of its own, in memory, that publish() writes into.
  static Engine withOwnLink(int maxBlock = 256, double rate = 44100.0) {
    return Engine(maxBlock, rate, true);
  }
  void set(int index, float plain) { plugin.setParameterPlain(index, plain); }
  // Publishes one carrier block on `bus` (1 to 4) for the next render to read.
  uint32_t publish(int bus, const std::vector<float> &left, const std::vector<float> &right) {
    audiolink::LinkBlock block;
    block.left = left.data();
    block.right = right.data();
    block.frames = static_cast<int>(left.size());
    return audiolink::publishBlock(segment.get(), bus, block);
  }

  // Renders one block of `frames` from the given microphone channels into fresh outputs;
  // the carrier channels, when given, are the host's carrier of the block.
  Stereo render(const std::vector<float> &micLeft, const std::vector<float> &micRight,
                const float *carrierLeft = nullptr, const float *carrierRight = nullptr) {
    Stereo out{std::vector<float>(micLeft.size(), kUntouched),
               std::vector<float>(micLeft.size(), kUntouched)};
    float *inputs[2] = {const_cast<float *>(micLeft.data()), const_cast<float *>(micRight.data())};
    float *outputs[2] = {out.left.data(), out.right.data()};
    tov::ProcessBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = 2;
    block.numOutputs = 2;
    block.numFrames = static_cast<int32_t>(micLeft.size());
    block.sidechainLeft = carrierLeft;
    block.sidechainRight = carrierRight;
    plugin.render(block);
    return out;
  }
  Stereo render(const std::vector<float> &mic) { return render(mic, mic); }
  // A block of no frames: parameters are read and the design is updated, nothing is run.
  void renderNoFrames() {
    float sample = 0.0f;
    float *channels[2] = {&sample, &sample};
    tov::ProcessBlock block;
    block.inputs = channels;
    block.outputs = channels;
    block.numInputs = block.numOutputs = 2;
    block.numFrames = 0;
    plugin.render(block);
  }

  std::unique_ptr<audiolink::LinkSegment> segment;
  cobaltmouth::Cobaltmouth plugin;

private:
  Engine(int maxBlock, double rate, bool ownLink)
      : segment(ownLink ? std::make_unique<audiolink::LinkSegment>() : nullptr),
        plugin(segment.get()) {
    plugin.prepare(maxBlock, rate);
  }
};

// The frame kernel run directly on the kernels' data, with the settings plain parameter
// values derive to: the steps the engine takes inside, one by one, for tests of the kernel's
// own arithmetic and of what the engine keeps between blocks. The parameters are held as a
// plug-in holds them (its clamps and steps), starting at their defaults, with every state
// as a reset leaves it; every run designs the filters for the current values first (a
// design never touches a state).
class KernelRun {
public:
  explicit KernelRun(float rate = 44100.0f) : rate_(rate) {}
  void set(int index, float plain) { parameters_.setParameterPlain(index, plain); }
  // What the engine does when Hold switches on: the envelopes now stand in for the bands.
  void holdNow() {
    const int bands = settings().frame.bands;
    for (int j = 0; j < bands; ++j) bandState.heldEnv[j] = bandState.bandEnv[j];
  }
  // One block with a silent carrier unless one is given.
  Stereo run(const std::vector<float> &micLeft, const std::vector<float> &micRight,
             const std::vector<float> *carrierLeft = nullptr,
             const std::vector<float> *carrierRight = nullptr) {
    const cobaltmouth::BlockSettings s = settings();
    cobaltmouth::designBands(bandState.bandFilters, micState.detectorHighPass,
                             micState.hissHighPass, rate_, s.frame.bands, s.formantSemitones,
                             s.focusFraction);
    const std::vector<float> silence(micLeft.size(), 0.0f);
    Stereo out{std::vector<float>(micLeft.size(), kUntouched),
               std::vector<float>(micLeft.size(), kUntouched)};
    cobaltmouth::FrameChannels channels;
    channels.micLeft = micLeft.data();
    channels.micRight = micRight.data();
    channels.carrierLeft = carrierLeft != nullptr ? carrierLeft->data() : silence.data();
    channels.carrierRight = carrierRight != nullptr ? carrierRight->data() : silence.data();
    channels.outLeft = out.left.data();
    channels.outRight = out.right.data();
    channels.frames = static_cast<int>(micLeft.size());
    cobaltmouth::SignalPeaks peaks;
    cobaltmouth::fastestVocodeBlock()(s.frame, channels, bandState, micState, peaks);
    return out;
  }
  Stereo run(const std::vector<float> &mic) { return run(mic, mic); }

  cobaltmouth::BandState bandState;
  cobaltmouth::MicState micState;

private:
  cobaltmouth::BlockSettings settings() const {
    float plain[cobaltmouth::kParamCount];
    for (int i = 0; i < cobaltmouth::kParamCount; ++i) plain[i] = parameters_.plainValue(i);
    return cobaltmouth::deriveSettings(plain, rate_);
  }
  cobaltmouth::Cobaltmouth parameters_{nullptr};
  float rate_;
};

inline std::vector<float> constant(int frames, float value) {
  return std::vector<float>(static_cast<size_t>(frames), value);
}

inline std::vector<float> sine(int frames, float hertz, float amplitude, float rate = 44100.0f,
                               int start = 0) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    s[static_cast<size_t>(i)] =
        amplitude * std::sin(6.2831853f * hertz * static_cast<float>(start + i) / rate);
  return s;
}

// Something like speech: a gliding pulse-rich voice in syllables, with hiss between them.
inline std::vector<float> speechLike(int frames, float rate = 44100.0f, uint32_t seed = 5) {
  std::vector<float> s(static_cast<size_t>(frames));
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / static_cast<double>(rate);
    const double pitch = 120.0 + 30.0 * std::sin(2.0 * 3.14159 * 1.3 * t);
    phase += pitch / static_cast<double>(rate);
    phase -= std::floor(phase);
    const double syllable = std::fmod(t, 0.31);
    const double voiced = syllable < 0.2 ? std::sin(3.14159 * syllable / 0.2) : 0.0;
    const double hissy = syllable > 0.22 && syllable < 0.29 ? 0.3 : 0.0;
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed) / 2147483648.0;
    const double voice = (phase - 0.5) * (1.0 + 0.5 * std::sin(2.0 * 3.14159 * 700.0 * t));
    s[static_cast<size_t>(i)] = static_cast<float>(0.3 * voiced * voice + hissy * 0.2 * noise);
  }
  return s;
}

// A stereo saw chord, the kind of carrier a synth publishes.
inline Stereo sawChord(int frames, float rate = 44100.0f, int start = 0) {
  Stereo c{std::vector<float>(static_cast<size_t>(frames)),
           std::vector<float>(static_cast<size_t>(frames))};
  const double notes[3] = {110.0, 138.59, 164.81};
  for (int i = 0; i < frames; ++i) {
    double l = 0.0;
    double r = 0.0;
    for (int n = 0; n < 3; ++n) {
      const double t = (start + i) / static_cast<double>(rate);
      l += std::fmod(t * notes[n], 1.0) - 0.5;
      r += std::fmod(t * notes[n] * 1.003, 1.0) - 0.5;
    }
    c.left[static_cast<size_t>(i)] = static_cast<float>(0.25 * l);
    c.right[static_cast<size_t>(i)] = static_cast<float>(0.25 * r);
  }
  return c;
}

} // namespace vocoder_test
