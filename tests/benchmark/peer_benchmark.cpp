// SPDX-License-Identifier: MIT
// Our vocoder against the lightest peer on this machine, Debian's mda-lv2 Vocoder (its
// 16-band "quality" mode), in one process: each round runs one block through our VST
// build, one through our LV2 build and one through the peer, so that whatever else the
// machine does falls on all three alike. The peer is only run, as a black box, through lilv.
// Prints ns per stereo frame of each and our ratios to the peer beside their goals.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/hostkit.h"
#include "plugin_setup.h"
#include "tests/lv2/lilv_host.h"
#include "vocoder/vocode_frames.h"

namespace {

using bench::kRate;
constexpr const char *kPeerBundles = "/usr/lib/lv2";
constexpr const char *kPeerUri = "http://drobilla.net/plugins/mda/Vocoder";

std::vector<float> saw(int frames, double hertz) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    s[static_cast<size_t>(i)] = static_cast<float>(std::fmod(i * hertz / kRate, 1.0) - 0.5);
  return s;
}

// The processor the figures were taken on, as the kernel sees it.
std::string processorName() {
  std::FILE *info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return "an unknown processor";
  char line[256];
  std::string name = "an unknown processor";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    const std::string text(line);
    if (text.rfind("model name", 0) != 0) continue;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) name = text.substr(colon + 2, text.size() - colon - 3);
    break;
  }
  std::fclose(info);
  return name;
}

const char *kernelName() {
  return cobaltmouth::fastestVocodeBlock() == &cobaltmouth::avx2::vocodeBlock ? "AVX2"
                                                                              : "SSE2 (baseline)";
}

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Per block size, the last run's figures, printed at the end beside the goals.
struct Figures {
  double vst = 0.0, lv2 = 0.0, peer = 0.0;
};
std::map<std::pair<int, int>, Figures> &figures() {
  static std::map<std::pair<int, int>, Figures> f;
  return f;
}

void BM_AgainstPeer(benchmark::State &state) {
  const int frames = static_cast<int>(state.range(0));
  // Ours, through the VST entry point: 16 bands, "Mix" (noise on the silent bus).
  std::string error;
  bench::LoadedPlugin plugin;
  if (!bench::loadPlugin(COBALTMOUTH_PLUGIN_PATH, plugin, error) ||
      !bench::startVocoder(plugin, 16, frames, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  hostkit::Instance *vst = plugin.instance.get();
  hostkit::ChannelBuffers vstOut(2, frames);

  // Ours as LV2, its carrier on the sidechain.
  lv2host::World world(COBALTMOUTH_LV2_DIR, {"cobaltmouth.lv2"});
  lv2host::Instance lv2(world, "urn:cobaltmouth:vocoder", kRate, frames);
  // The peer: its right input is the carrier, its left the modulator.
  lv2host::World peerWorld(kPeerBundles, {"mda.lv2"});
  lv2host::Instance peer(peerWorld, kPeerUri, kRate, frames);
  if (!lv2.ok() || !peer.ok()) {
    state.SkipWithError(!lv2.ok() ? "our LV2 vocoder does not load"
                                  : "mda-lv2's Vocoder does not load (install mda-lv2)");
    return;
  }
  lv2.set("bands", 2.0f);
  lv2.set("source", 1.0f);
  lv2.activate();
  // "quality" off is its lighter mode and the one whose cost matches a comparable band
  // count; the benchmark's second argument turns it on.
  peer.set("quality", static_cast<float>(state.range(1)));
  peer.activate();

  const std::vector<float> mic = bench::voiceSignal(frames * 64);
  const std::vector<float> carrierLeft = saw(frames, 110.0);
  const std::vector<float> carrierRight = saw(frames, 110.5);
  std::copy(carrierLeft.begin(), carrierLeft.end(), lv2.audio("carrier_l"));
  std::copy(carrierRight.begin(), carrierRight.end(), lv2.audio("carrier_r"));
  std::copy(carrierLeft.begin(), carrierLeft.end(), peer.audio("right_in"));
  lv2.run(static_cast<uint32_t>(frames));
  peer.run(static_cast<uint32_t>(frames));
  const uint32_t lv2Left = static_cast<uint32_t>(lv2.portIndex("in_l"));
  const uint32_t lv2Right = static_cast<uint32_t>(lv2.portIndex("in_r"));
  float *peerModulator = peer.audio("left_in");

  double vstNs = 0.0, lv2Ns = 0.0, peerNs = 0.0;
  size_t at = 0;
  for (auto _ : state) {
    float *in = const_cast<float *>(mic.data()) + at;
    float *inputs[2] = {in, in};
    Clock::time_point t = Clock::now();
    vst->process(inputs, vstOut.pointers(), frames);
    benchmark::ClobberMemory();
    vstNs += nanosecondsSince(t);

    lilv_instance_connect_port(lv2.lilv(), lv2Left, in);
    lilv_instance_connect_port(lv2.lilv(), lv2Right, in);
    lv2.stageEvents();
    t = Clock::now();
    lilv_instance_run(lv2.lilv(), static_cast<uint32_t>(frames));
    benchmark::ClobberMemory();
    lv2Ns += nanosecondsSince(t);

    std::copy(in, in + frames, peerModulator); // the peer's ports are its own buffers
    t = Clock::now();
    lilv_instance_run(peer.lilv(), static_cast<uint32_t>(frames));
    benchmark::ClobberMemory();
    peerNs += nanosecondsSince(t);

    at = (at + static_cast<size_t>(frames)) % mic.size();
    plugin.forgetCalls(4096);
  }
  const double total = static_cast<double>(state.iterations()) * frames;
  Figures &f = figures()[{frames, static_cast<int>(state.range(1))}];
  f = {vstNs / total, lv2Ns / total, peerNs / total};
  state.counters["vst_ns"] = f.vst;
  state.counters["lv2_ns"] = f.lv2;
  state.counters["peer_ns"] = f.peer;
  state.counters["vst/peer"] = f.vst / f.peer;
  state.counters["lv2/peer"] = f.lv2 / f.peer;
}

BENCHMARK(BM_AgainstPeer)->ArgsProduct({{64, 256, 1024}, {0, 1}})->ArgNames({"block", "quality"});

} // namespace

// Called by main after the run: the figures beside their goals.
void printPeerGoals() {
  const auto &f = figures();
  if (f.empty()) return;
  std::printf("\n%-44s %8s %8s %8s\n", "ns/frame against mda-lv2 Vocoder, ours 16 bands", "vst",
              "lv2", "peer");
  for (const auto &[key, x] : f)
    std::printf("  block %-4d peer quality %d %19.1f %8.1f %8.1f   ratio %.2f / %.2f\n", key.first,
                key.second, x.vst, x.lv2, x.peer, x.vst / x.peer, x.lv2 / x.peer);
  const auto at = [&f](int frames, int quality) {
    const auto found = f.find({frames, quality});
    return found == f.end() ? nullptr : &found->second;
  };
  std::printf("  on %s, kernel %s\n", processorName().c_str(), kernelName());
  const auto goal = [](const char *what, double vst, double lv2, double limit) {
    std::printf("  goal: %-62s at most %.2fx: vst %.2fx, lv2 %.2fx  %s\n", what, limit, vst, lv2,
                vst <= limit && lv2 <= limit ? "reached" : "not reached");
  };
  if (const Figures *x = at(256, 1))
    goal("256 frames against the peer's 16-band mode (quality on)", x->vst / x->peer,
         x->lv2 / x->peer, 0.50);
  if (const Figures *x = at(256, 0))
    goal("256 frames against the peer's lighter mode (quality off)", x->vst / x->peer,
         x->lv2 / x->peer, 0.50);
  const Figures *short64 = at(64, 0);
  const Figures *long1024 = at(1024, 0);
  if (short64 != nullptr && long1024 != nullptr)
    goal("64-frame blocks against the per-frame cost of 1024", short64->vst / long1024->vst,
         short64->lv2 / long1024->lv2, 1.10);
}
