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

namespace {

constexpr double kRate = 44100.0;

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

// A voice-like microphone: a pulse-rich tone in syllables with a little noise.
std::vector<float> microphone(int frames) {
  std::vector<float> s(static_cast<size_t>(frames));
  uint32_t seed = 3;
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    phase += 130.0 / kRate;
    phase -= std::floor(phase);
    seed = seed * 1664525u + 1013904223u;
    const double syllable = std::sin(3.14159 * std::fmod(i / kRate, 0.25) / 0.25);
    s[static_cast<size_t>(i)] = static_cast<float>(
        0.3 * syllable * (phase - 0.5) + 0.01 * static_cast<int32_t>(seed) / 2147483648.0);
  }
  return s;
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
  auto library = hostkit::Library::open(o.plugin, error);
  if (!library) {
    std::fprintf(stderr, "process_blocks: %s\n", error.c_str());
    return 1;
  }
  hostkit::RecordingHost host;
  host.calls.reserve(64);
  auto instance = hostkit::Instance::create(library, &host);
  if (!instance) {
    std::fprintf(stderr, "process_blocks: no instance\n");
    return 1;
  }
  if (o.carrierFollow) {
    const int playIndex = instance->findParameter("play");
    if (playIndex < 0) {
      std::fprintf(stderr, "process_blocks: no \"play\" parameter\n");
      return 1;
    }
    instance->setParameter(playIndex, 2.0f / 3.0f); // "Follow Scale"
  } else {
    const float bandsNormalized = o.bands == 8 ? 0.0f : o.bands == 12 ? 0.5f : 1.0f;
    const int bandsIndex = instance->findParameter("bands");
    const int sourceIndex = instance->findParameter("source");
    if (bandsIndex < 0 || sourceIndex < 0) {
      std::fprintf(stderr, "process_blocks: no \"bands\" or \"source\" parameter\n");
      return 1;
    }
    instance->setParameter(bandsIndex, bandsNormalized);
    instance->setParameter(sourceIndex, 0.5f); // "Mix": noise on top of the (silent) bus
  }
  instance->start(kRate, o.frames);

  // Eight blocks of microphone signal, played in turn.
  const std::vector<float> mic = microphone(o.frames * 8);
  hostkit::ChannelBuffers out(2, o.frames);
  for (long b = 0; b < o.blocks; ++b) {
    float *in = const_cast<float *>(mic.data()) + (b % 8) * o.frames;
    float *inputs[2] = {in, in};
    instance->process(inputs, out.pointers(), o.frames);
    if (host.calls.size() >= 64) host.clear();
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
