// SPDX-License-Identifier: MIT
// Cost of a MIDI flood in the built carrier instrument, loaded as a host loads it: one block
// of 1024 frames whose events (an MPE stream of bends, pressure and timbre on 15 channels,
// with a note on each) are many times what the incoming queue holds, handed over in one
// effProcessEvents call and played. Reported per message, so a queue that makes room in
// bounded work shows the same figure for every flood size.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/benchmark/plugin_setup.h"

namespace {

void BM_CarrierMidiFlood(benchmark::State &state) {
  const int messages = static_cast<int>(state.range(0));
  constexpr int kFrames = 1024;
  bench::LoadedPlugin plugin;
  std::string error;
  if (!bench::loadPlugin(COBALTMOUTH_CARRIER_PLUGIN_PATH, plugin, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin.instance->start(bench::kRate, kFrames);
  hostkit::EventBlock events;
  for (int ch = 1; ch < 16; ++ch) events.addMidi(0, static_cast<uint8_t>(0x90 | ch), 60, 100);
  for (int i = 0; i < messages; ++i) {
    const auto ch = static_cast<uint8_t>(1 + i % 15);
    const auto value = static_cast<uint8_t>((i / 15) & 0x7F);
    const uint8_t status[3] = {0xE0, 0xD0, 0xB0};
    const uint8_t first[3] = {0, value, 74};
    const int kind = (i / 15) % 3;
    events.addMidi(i * kFrames / messages, static_cast<uint8_t>(status[kind] | ch), first[kind],
                   value);
  }
  for (int ch = 1; ch < 16; ++ch)
    events.addMidi(kFrames - 1, static_cast<uint8_t>(0x80 | ch), 60, 0);
  hostkit::ChannelBuffers out(2, kFrames);
  for (auto _ : state) {
    plugin.instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
    plugin.instance->process(nullptr, out.pointers(), kFrames);
    plugin.forgetCalls(1024);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}

} // namespace

BENCHMARK(BM_CarrierMidiFlood)->Arg(1000)->Arg(4000)->Arg(16000)->ArgName("messages");
