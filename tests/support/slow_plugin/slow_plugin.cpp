// SPDX-License-Identifier: MIT
#include "tests/support/slow_plugin/slow_plugin.h"

#include <time.h>

#include <cstdint>
#include <string_view>

#include "framework/four_cc.h"

namespace slow_example {

namespace {

// Stalls the calling thread for a fixed stretch of the monotonic clock, then copies inputs to
// outputs. The constructor registers the identity and one choice parameter, which render never
// reads.
constexpr std::string_view kBuses[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
constexpr tov::ParamSpec kBusSpec{"bus", "Carrier Bus", "", tov::ParamKind::Choice, 0.0f,  3.0f,
                                  0.0f,  false,         0,  "Link bus (unused)",    kBuses};
constexpr int64_t kBlockNs = 20'000'000;

int64_t nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

SlowPlugin::SlowPlugin() {
  setIdentity({.name = "Slow Example",
               .vendor = "Tests",
               .uniqueId = tov::fourCC('T', 's', 'l', 'w'),
               .version = 1000});
  addParameter(kBusSpec);
}

void SlowPlugin::render(const tov::ProcessBlock &block) {
  // The deadline is fixed before the copy, so the copy's own time comes on top. The loop spins
  // instead of sleeping, which keeps the thread busy throughout.
  const int64_t until = nowNs() + kBlockNs;
  while (nowNs() < until) {
  }
  for (int32_t c = 0; c < block.numOutputs; ++c) {
    // An output without a matching input is filled with zeros, not left as the caller had it.
    const float *in = c < block.numInputs ? block.inputs[c] : nullptr;
    float *out = block.outputs[c];
    if (out == nullptr) continue;
    for (int32_t k = 0; k < block.numFrames; ++k) out[k] = in != nullptr ? in[k] : 0.0f;
  }
}

} // namespace slow_example
