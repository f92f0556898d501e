// SPDX-License-Identifier: MIT
// Cost of the vocoder per stereo frame: render alone (engine linked in), the whole
// processReplacing path of the built VST plug-in and the whole run() of the built LV2
// plug-in, each loaded as a host loads it. Prints ns per stereo frame and the real-time
// factor at 44.1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "plugin_setup.h"
#include "reference_vocoder.h"
#include "tests/lv2/lilv_host.h"
#include "vocoder/cobaltmouth.h"
#include "vocoder/parameter_table.h"

namespace {

using bench::kRate;

int bandIndex(int bands) { return bands == 8 ? 0 : bands == 12 ? 1 : 2; }

// Frames per iteration, so the table below can give the cost per stereo frame.
void setCounters(benchmark::State &state, int frames) { state.counters["frames"] = frames; }

void renderWith(benchmark::State &state, cobaltmouth::VocodeBlock kernel) {
  const int bands = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  cobaltmouth::Cobaltmouth engine(nullptr);
  engine.useKernel(kernel);
  engine.setParameterPlain(cobaltmouth::kBands, static_cast<float>(bandIndex(bands)));
  engine.setParameterPlain(cobaltmouth::kSource, 1); // Mix: noise on top of the bus carrier
  engine.prepare(frames, kRate);
  const std::vector<float> mic = bench::voiceSignal(frames * 64);
  std::vector<float> left(static_cast<size_t>(frames));
  std::vector<float> right(static_cast<size_t>(frames));
  float *outputs[2] = {left.data(), right.data()};
  tov::ProcessBlock block;
  block.outputs = outputs;
  block.numInputs = block.numOutputs = 2;
  block.numFrames = frames;
  size_t at = 0;
  for (auto _ : state) {
    float *in = const_cast<float *>(mic.data()) + at;
    float *inputs[2] = {in, in};
    block.inputs = inputs;
    engine.render(block);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
    at = (at + static_cast<size_t>(frames)) % mic.size();
  }
  setCounters(state, frames);
}

// The kernel the engine picks on this processor.
void BM_Render(benchmark::State &state) { renderWith(state, cobaltmouth::fastestVocodeBlock()); }

// The baseline kernel of the target (SSE2 on x86_64), for processors without AVX2.
void BM_RenderBaseline(benchmark::State &state) {
  renderWith(state, &cobaltmouth::portable::vocodeBlock);
}

// The plain scalar evaluation of the same steps that the tests hold the engine against: one
// band after another, the C library's tanhf. For comparison only.
void BM_PlainScalarReference(benchmark::State &state) {
  const int bands = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  reference::ReferenceVocoder ref(static_cast<float>(kRate));
  float plain[cobaltmouth::kParamCount];
  for (int i = 0; i < cobaltmouth::kParamCount; ++i)
    plain[i] = cobaltmouth::kParamTable[i].defaultValue;
  plain[cobaltmouth::kBands] = static_cast<float>(bandIndex(bands));
  plain[cobaltmouth::kSource] = 1;
  const std::vector<float> mic = bench::voiceSignal(frames * 64);
  const std::vector<float> silence(static_cast<size_t>(frames), 0.0f);
  std::vector<float> left(static_cast<size_t>(frames));
  std::vector<float> right(static_cast<size_t>(frames));
  size_t at = 0;
  for (auto _ : state) {
    const float *in = mic.data() + at;
    ref.render(plain, in, in, silence.data(), silence.data(), left.data(), right.data(), frames);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
    at = (at + static_cast<size_t>(frames)) % mic.size();
  }
  setCounters(state, frames);
}

void BM_ProcessReplacing(benchmark::State &state) {
  const int bands = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  std::string error;
  bench::LoadedPlugin plugin;
  if (!bench::loadPlugin(COBALTMOUTH_PLUGIN_PATH, plugin, error) ||
      !bench::startVocoder(plugin, bands, frames, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<float> mic = bench::voiceSignal(frames * 64);
  hostkit::ChannelBuffers out(2, frames);
  size_t at = 0;
  for (auto _ : state) {
    float *in = const_cast<float *>(mic.data()) + at;
    float *inputs[2] = {in, in};
    plugin.instance->process(inputs, out.pointers(), frames);
    benchmark::ClobberMemory();
    at = (at + static_cast<size_t>(frames)) % mic.size();
    plugin.forgetCalls(4096);
  }
  setCounters(state, frames);
}

// A 64-frame block with a full MIDI queue that arrived in reverse order of frame offset:
// the intake and its sort, which the vocoder then ignores.
void BM_ProcessReversedMidi(benchmark::State &state) {
  constexpr int kFrames = 64;
  std::string error;
  bench::LoadedPlugin plugin;
  if (!bench::loadPlugin(COBALTMOUTH_PLUGIN_PATH, plugin, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  hostkit::Instance *instance = plugin.instance.get();
  instance->start(kRate, kFrames);
  hostkit::EventBlock events;
  for (int k = 0; k < 1024; ++k) events.addMidi(1023 - k, 0x90, 60, 100);
  const std::vector<float> mic = bench::voiceSignal(kFrames);
  float *in = const_cast<float *>(mic.data());
  float *inputs[2] = {in, in};
  hostkit::ChannelBuffers out(2, kFrames);
  for (auto _ : state) {
    instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
    instance->process(inputs, out.pointers(), kFrames);
    benchmark::ClobberMemory();
    plugin.forgetCalls(4096);
  }
  setCounters(state, kFrames);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int bands : {8, 12, 16})
    for (int frames : {64, 256, 1024}) b->Args({bands, frames});
  b->ArgNames({"bands", "block"});
}

BENCHMARK(BM_Render)->Apply(sizes);
BENCHMARK(BM_RenderBaseline)->Apply(sizes);
BENCHMARK(BM_PlainScalarReference)->Args({16, 256})->ArgNames({"bands", "block"});
// The LV2 build with the same settings, its carrier on the sidechain (a chord; the VST
// path above reads an empty link bus, which costs the same as a carrier read from it).
void BM_Lv2Run(benchmark::State &state) {
  const int bands = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  lv2host::World world(COBALTMOUTH_LV2_DIR, {"cobaltmouth.lv2"});
  lv2host::Instance lv2(world, "urn:cobaltmouth:vocoder", kRate, frames);
  if (!lv2.ok()) {
    state.SkipWithError("the LV2 vocoder does not load");
    return;
  }
  lv2.set("bands", static_cast<float>(bandIndex(bands)));
  lv2.set("source", 1.0f);
  lv2.activate();
  const std::vector<float> mic = bench::voiceSignal(frames * 64);
  float *carrierLeft = lv2.audio("carrier_l");
  float *carrierRight = lv2.audio("carrier_r");
  for (int k = 0; k < frames; ++k) {
    carrierLeft[k] = static_cast<float>(std::fmod(k * 110.0 / kRate, 1.0) - 0.5);
    carrierRight[k] = static_cast<float>(std::fmod(k * 110.5 / kRate, 1.0) - 0.5);
  }
  lv2.run(static_cast<uint32_t>(frames)); // hands the control values over
  const int left = lv2.portIndex("in_l");
  const int right = lv2.portIndex("in_r");
  size_t at = 0;
  for (auto _ : state) {
    float *in = const_cast<float *>(mic.data()) + at;
    lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(left), in);
    lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(right), in);
    lv2.stageEvents();
    lilv_instance_run(lv2.lilv(), static_cast<uint32_t>(frames));
    benchmark::ClobberMemory();
    at = (at + static_cast<size_t>(frames)) % mic.size();
  }
  setCounters(state, frames);
}

BENCHMARK(BM_ProcessReplacing)->Apply(sizes);
BENCHMARK(BM_Lv2Run)->Apply(sizes);
BENCHMARK(BM_ProcessReversedMidi);

} // namespace

// The comparison with the peer vocoder, beside its goals (peer_benchmark.cpp), and the
// carrier instrument's figures beside theirs (carrier_benchmark.cpp).
void printPeerGoals();
void printCarrierGoals();

// Google Benchmark's own report, then one table: ns per stereo frame and how many times
// faster than real time at 44.1 kHz (with --benchmark_repetitions, of the median run).
class FrameCostReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      // Single runs as they come; with repetitions only their median.
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median" : run.repetitions > 1)
        continue;
      const auto frames = run.counters.find("frames");
      if (frames == run.counters.end() || frames->second.value <= 0) continue;
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const double perFrame = seconds / frames->second.value;
      rows_.push_back({run.benchmark_name(), perFrame * 1e9, 1.0 / (perFrame * kRate)});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %14s %14s\n", "benchmark", "ns/frame", "x real time");
    for (const Row &row : rows_)
      std::printf("%-44s %14.1f %14.0f\n", row.name.c_str(), row.nsPerFrame, row.realTime);
  }

private:
  struct Row {
    std::string name;
    double nsPerFrame;
    double realTime;
  };
  std::vector<Row> rows_;
};

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FrameCostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printPeerGoals();
  printCarrierGoals();
  benchmark::Shutdown();
  return 0;
}
