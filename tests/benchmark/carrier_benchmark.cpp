// SPDX-License-Identifier: MIT
// Cost of the carrier instrument per frame with all eight voices sounding, for each wave,
// rendering and publishing on a link segment of this process (the smoke run is isolated).
#include <benchmark/benchmark.h>

#include "carrier/cobaltmouth_carrier.h"
#include "carrier/parameter_table.h"
#include "link/link_reader.h"

namespace {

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
  for (auto _ : state) {
    carrier.render(block);
    benchmark::ClobberMemory();
  }
  state.counters["frames"] = frames;
  state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(frames),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_CarrierEightVoices)->ArgsProduct({{0, 1, 2}, {256}})->ArgNames({"wave", "block"});
