// SPDX-License-Identifier: MIT
// Runs a fixed number of blocks through the processReplacing path of the built plug-in,
// loaded as a host loads it, and nothing else. Built for every target: under qemu-user with
// an instruction-counting plug-in, two runs with different block counts give the
// instructions per stereo frame (see count_instructions.sh).
//
//   process_blocks [--blocks N] [--frames F] [--bands 8|12|16] [--plugin PATH]
//                  [--carrier-follow 1]
//
// With --carrier-follow 1 it runs the carrier instrument instead, following the microphone
// ("play" at "Follow Scale", the carrier passed to its outputs).
//
// It exits with 1 when the plug-in cannot be loaded, or when the last block is silent or not
// finite, so a run that measured nothing does not pass for a measurement.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "plugin_setup.h"

namespace {

struct Options {
  long blocks = 100;
  int frames = 256;
  int bands = 16;
  std::string plugin = COBALTMOUTH_PLUGIN_PATH;
  bool carrierFollow = false;
};

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *value = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0)
      o.blocks = std::strtol(value, nullptr, 10);
    else if (std::strcmp(argv[i], "--frames") == 0)
      o.frames = static_cast<int>(std::strtol(value, nullptr, 10));
    else if (std::strcmp(argv[i], "--bands") == 0)
      o.bands = static_cast<int>(std::strtol(value, nullptr, 10));
    else if (std::strcmp(argv[i], "--plugin") == 0)
      o.plugin = value;
    else if (std::strcmp(argv[i], "--carrier-follow") == 0)
      o.carrierFollow = std::strcmp(value, "1") == 0;
    else
      return false;
  }
  return argc % 2 == 1 && o.blocks >= 0 && o.frames >= 1 && o.frames <= 8192 &&
         (o.bands == 8 || o.bands == 12 || o.bands == 16);
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: process_blocks [--blocks N] [--frames F] [--bands 8|12|16] "
                         "[--plugin PATH] [--carrier-follow 1]\n");
    return 2;
  }
  if (o.carrierFollow && o.plugin == COBALTMOUTH_PLUGIN_PATH)
    o.plugin = COBALTMOUTH_CARRIER_PLUGIN_PATH;
  std::string error;
  bench::LoadedPlugin plugin;
  if (!bench::loadPlugin(o.plugin, plugin, error)) {
    std::fprintf(stderr, "process_blocks: %s\n", error.c_str());
    return 1;
  }
  hostkit::Instance *instance = plugin.instance.get();
  if (o.carrierFollow) {
    const int playIndex = instance->findParameter("play");
    if (playIndex < 0) {
      std::fprintf(stderr, "process_blocks: no \"play\" parameter\n");
      return 1;
    }
    instance->setParameter(playIndex, 2.0f / 3.0f); // "Follow Scale"
    instance->start(bench::kRate, o.frames);
  } else if (!bench::startVocoder(plugin, o.bands, o.frames, error)) {
    std::fprintf(stderr, "process_blocks: %s\n", error.c_str());
    return 1;
  }
  // Eight blocks of microphone signal, played in turn.
  const std::vector<float> mic = bench::voiceSignal(o.frames * 8);
  hostkit::ChannelBuffers out(2, o.frames);
  for (long b = 0; b < o.blocks; ++b) {
    float *in = const_cast<float *>(mic.data()) + (b % 8) * o.frames;
    float *inputs[2] = {in, in};
    instance->process(inputs, out.pointers(), o.frames);
    plugin.forgetCalls(63);
  }

  double energy = 0.0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < o.frames; ++i) {
      const double x = out.channel(c)[i];
      energy += x * x;
    }
  if (o.blocks > 0 && !(energy > 0.0 && std::isfinite(energy))) {
    std::fprintf(stderr, "process_blocks: the last block is silent or not finite\n");
    return 1;
  }
  std::printf("blocks %ld frames %d bands %d\n", o.blocks, o.frames, o.bands);
  return 0;
}
