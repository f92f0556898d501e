// SPDX-License-Identifier: MIT
// Cost of the carrier instrument per frame with all eight voices sounding, for each wave,
// rendering and publishing on a link segment of this process (the smoke run is isolated);
// of the pitch tracker alone; and of the instrument following a voice in each follow mode,
// in rounds interleaved with the vocoder's (16 bands), so that whatever else the machine
// does falls on both alike. Prints the figures beside their goals.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <vector>

#include "carrier/cobaltmouth_carrier.h"
#include "carrier/parameter_table.h"
#include "carrier/pitch_tracker.h"
#include "link/link_reader.h"
#include "vocoder/cobaltmouth.h"
#include "vocoder/parameter_table.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The last run's figures in ns per frame, printed at the end beside the goals: the saw
// voices' cost per voice, and per follow mode the instrument's and the vocoder's.
struct FollowFigures {
  double carrier = 0.0, vocoder = 0.0;
};
struct CarrierFigures {
  double sawVoice = 0.0;
  std::map<int, FollowFigures> following;
};
CarrierFigures &figures() {
  static CarrierFigures f;
  return f;
}

void BM_CarrierEightVoices(benchmark::State &state) {
  using namespace cobaltmouth::carrier;
  const int wave = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  CobaltmouthCarrier carrier(audiolink::openLinkSegment());
  carrier.setParameterPlain(kWave, static_cast<float>(wave));
  carrier.setParameterPlain(kNoise, 10.0f);
  carrier.prepare(frames, 44100.0);
  carrier.switchedOn(); // publishes from here on
  tov::MidiMessage chord[kVoiceCount];
  for (int v = 0; v < kVoiceCount; ++v)
    chord[v] = {0, {0x90, static_cast<uint8_t>(48 + 3 * v), 100}, 3};
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  float *outputs[2] = {left.data(), right.data()};
  tov::ProcessBlock block;
  block.outputs = outputs;
  block.numOutputs = 2;
  block.numFrames = frames;
  block.events = chord;
  block.numEvents = kVoiceCount;
  carrier.render(block);
  block.numEvents = 0;
  double ns = 0.0;
  for (auto _ : state) {
    const Clock::time_point t = Clock::now();
    carrier.render(block);
    benchmark::ClobberMemory();
    ns += nanosecondsSince(t);
  }
  if (wave == 0)
    figures().sawVoice = ns / (static_cast<double>(state.iterations()) * frames * kVoiceCount);
  state.counters["frames"] = frames;
  state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(frames),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// A voice-like input: a 150 Hz pulse-rich tone through a resonance near 700 Hz.
std::vector<float> voiceInput(int frames) {
  std::vector<float> x(static_cast<size_t>(frames));
  double phase = 0.0, y1 = 0.0, y2 = 0.0;
  const double r = 0.97, a1 = -2.0 * r * std::cos(2.0 * 3.14159265 * 700.0 / 44100.0);
  for (size_t i = 0; i < x.size(); ++i) {
    phase += 150.0 / 44100.0;
    phase -= std::floor(phase);
    const double y = (phase < 0.1 ? 1.0 : 0.0) - a1 * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    x[i] = static_cast<float>(0.05 * y);
  }
  return x;
}

void BM_PitchTracker(benchmark::State &state) {
  using cobaltmouth::carrier::PitchTracker;
  const std::vector<float> input = voiceInput(44100);
  PitchTracker tracker;
  tracker.setSampleRate(44100.0f);
  // A fifth of a second first, so the tracker has found the voice before it is timed.
  size_t at = 0;
  while (at < 8820) {
    const int n = tracker.framesToNextAnalysis();
    tracker.push(input.data() + at, n);
    at += static_cast<size_t>(n);
  }
  for (auto _ : state) {
    const int n = tracker.framesToNextAnalysis();
    if (at + static_cast<size_t>(n) > input.size()) at = 0;
    tracker.push(input.data() + at, n);
    at += static_cast<size_t>(n);
    benchmark::DoNotOptimize(tracker.hz());
    state.SetItemsProcessed(state.items_processed() + n);
  }
  if (!tracker.voiced()) state.SkipWithError("the input was not found voiced");
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.items_processed()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The vocoder as BM_Render runs it (made with no link segment): 16 bands, "Mix" (noise on
// top of the bus carrier).
void prepareVocoder(cobaltmouth::Cobaltmouth &engine, int frames) {
  engine.setParameterPlain(cobaltmouth::kBands, 2.0f);
  engine.setParameterPlain(cobaltmouth::kSource, 1.0f);
  engine.prepare(frames, 44100.0);
}

void BM_CarrierFollowing(benchmark::State &state) {
  using namespace cobaltmouth::carrier;
  const int mode = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  cobaltmouth::Cobaltmouth vocoder(nullptr);
  prepareVocoder(vocoder, frames);
  CobaltmouthCarrier carrier(audiolink::openLinkSegment());
  carrier.setParameterPlain(kPlay, static_cast<float>(mode));
  carrier.setParameterPlain(kWave, 2.0f); // the stack, the dearest wave
  carrier.prepare(frames, 44100.0);
  carrier.switchedOn();
  const std::vector<float> input = voiceInput(frames * 64);
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  float *outputs[2] = {left.data(), right.data()};
  tov::ProcessBlock block;
  block.outputs = outputs;
  block.numOutputs = 2;
  block.numInputs = 2;
  block.numFrames = frames;
  std::vector<float> vocodedLeft(static_cast<size_t>(frames)),
      vocodedRight(static_cast<size_t>(frames));
  float *vocoded[2] = {vocodedLeft.data(), vocodedRight.data()};
  tov::ProcessBlock vocoderBlock;
  vocoderBlock.outputs = vocoded;
  vocoderBlock.numInputs = vocoderBlock.numOutputs = 2;
  vocoderBlock.numFrames = frames;
  int b = 0;
  double carrierNs = 0.0, vocoderNs = 0.0;
  // Each round one block through the instrument and the same microphone block through the
  // vocoder, each timed on its own.
  const auto next = [&](bool timed) {
    float *in = const_cast<float *>(input.data()) + static_cast<ptrdiff_t>(b++ % 64) * frames;
    float *inputs[2] = {in, in};
    block.inputs = inputs;
    vocoderBlock.inputs = inputs;
    Clock::time_point t = Clock::now();
    carrier.render(block);
    benchmark::ClobberMemory();
    if (timed) carrierNs += nanosecondsSince(t);
    t = Clock::now();
    vocoder.render(vocoderBlock);
    benchmark::ClobberMemory();
    if (timed) vocoderNs += nanosecondsSince(t);
  };
  // Until the voices follow the input, untimed.
  while (b < 64) next(false);
  for (auto _ : state) next(true);
  if (carrier.voices().soundingVoices() == 0) state.SkipWithError("no voice follows the input");
  const double total = static_cast<double>(state.iterations()) * frames;
  FollowFigures &f = figures().following[mode];
  f = {carrierNs / total, vocoderNs / total};
  state.counters["voices"] = carrier.voices().soundingVoices();
  state.counters["carrier_ns"] = f.carrier;
  state.counters["vocoder_ns"] = f.vocoder;
  state.counters["carrier/vocoder"] = f.carrier / f.vocoder;
}

} // namespace

// Called by main after the run: the figures beside their goals.
void printCarrierGoals() {
  const CarrierFigures &f = figures();
  if (f.sawVoice > 0.0)
    std::printf("\ncarrier, eight saw voices: %.2f ns per voice per frame   goal at most 3.00\n",
                f.sawVoice);
  static const char *const kModes[] = {"Keys", "Follow", "Follow Scale", "Harmony"};
  for (const auto &[mode, x] : f.following)
    std::printf("carrier following, play \"%s\": %.1f ns/frame, vocoder %.1f: ratio %.2f   goal "
                "below 1.00\n",
                kModes[mode], x.carrier, x.vocoder, x.carrier / x.vocoder);
}

BENCHMARK(BM_PitchTracker);
BENCHMARK(BM_CarrierFollowing)->ArgsProduct({{1, 2, 3}, {256}})->ArgNames({"play", "block"});
BENCHMARK(BM_CarrierEightVoices)->ArgsProduct({{0, 1, 2}, {256}})->ArgNames({"wave", "block"});
