// SPDX-License-Identifier: MIT
// Files and checks of the Audacity test.
//
//   audacity_files make DIR               voice.wav (the chain tests' voice, on both channels)
//                                         and carrier.wav (a buzz that repeats every 64
//                                         frames, so every block of a multiple of 64 frames
//                                         holds the same carrier), stereo float, 48 kHz
//   audacity_files compare EXPORT REFERENCE
//                                         EXPORT equals REFERENCE within EXPORT's
//                                         quantisation, and is not silent
//   audacity_files link-count BUS         prints how many blocks went out on BUS so far
//   audacity_files link-tail BUS FILE BEFORE
//                                         the newest block on BUS of the link file is the
//                                         end of FILE, and enough blocks for all of it went
//                                         out since there were BEFORE
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chain_signals.h"
#include "link/link_layout.h"

namespace {

constexpr int kPeriod = 64;

struct Sound {
  SF_INFO info{};
  std::vector<float> samples;
};

bool readSound(const char *path, Sound &sound) {
  SNDFILE *file = sf_open(path, SFM_READ, &sound.info);
  if (file == nullptr) {
    std::fprintf(stderr, "audacity_files: cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
  sf_readf_float(file, sound.samples.data(), sound.info.frames);
  sf_close(file);
  return true;
}

bool writeStereo(const std::string &path, const std::vector<float> &interleaved) {
  SF_INFO info{};
  info.samplerate = chaintest::kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
  const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
  sf_close(file);
  return ok;
}

int make(const std::string &dir) {
  std::vector<float> voice;
  for (int64_t i = 0; i < chaintest::voiceFrames(); ++i) {
    voice.push_back(chaintest::voiceSample(i));
    voice.push_back(chaintest::voiceSample(i));
  }
  // Harmonics 1 to 10 of 750 Hz, left and right in other phases.
  std::vector<float> carrier;
  for (int i = 0; i < chaintest::kSampleRate; ++i) {
    double left = 0.0;
    double right = 0.0;
    for (int h = 1; h <= 10; ++h) {
      const double phase = 2.0 * M_PI * h * (i % kPeriod) / kPeriod;
      left += 0.07 * std::sin(phase);
      right += 0.07 * std::cos(phase);
    }
    carrier.push_back(static_cast<float>(left));
    carrier.push_back(static_cast<float>(right));
  }
  return writeStereo(dir + "/voice.wav", voice) && writeStereo(dir + "/carrier.wav", carrier) ? 0
                                                                                              : 1;
}

int compare(const char *exported, const char *reference) {
  Sound a;
  Sound b;
  if (!readSound(exported, a) || !readSound(reference, b)) return 1;
  const int subtype = a.info.format & SF_FORMAT_SUBMASK;
  // A 16-bit or 24-bit export rounds to its step; a float one keeps the samples.
  const double step = subtype == SF_FORMAT_PCM_16   ? 1.0 / 32768.0
                      : subtype == SF_FORMAT_PCM_24 ? 1.0 / 8388608.0
                                                    : 0.0;
  const double tolerance = 0.5 * step + 1e-6;
  if (a.info.channels != b.info.channels || a.info.frames != b.info.frames) {
    std::printf("FAIL the export has %d channels and %lld frames, the reference %d and %lld\n",
                a.info.channels, static_cast<long long>(a.info.frames), b.info.channels,
                static_cast<long long>(b.info.frames));
    return 1;
  }
  double worst = 0.0;
  size_t worstAt = 0;
  double energy = 0.0;
  size_t beyond = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double expected = std::fmax(-1.0, std::fmin(1.0, static_cast<double>(b.samples[i])));
    const double difference = std::fabs(static_cast<double>(a.samples[i]) - expected);
    energy += expected * expected;
    if (difference > tolerance) ++beyond;
    if (difference > worst) {
      worst = difference;
      worstAt = i;
    }
  }
  const size_t channels = static_cast<size_t>(a.info.channels);
  std::printf("%s: %lld frames, largest difference %.3g at frame %zu (tolerance %.3g), %zu "
              "samples beyond it, reference energy %.3g\n",
              exported, static_cast<long long>(a.info.frames), worst, worstAt / channels, tolerance,
              beyond, energy);
  return beyond == 0 && energy > 1.0 ? 0 : 1;
}

// The link file of this namespace, mapped for reading; null when there is none.
const audiolink::LinkSegment *mapLink() {
  const std::string linkPath = std::string("/dev/shm/") + audiolink::kLinkFileName;
  const int fd = open(linkPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void *map = mmap(nullptr, sizeof(audiolink::LinkSegment), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<const audiolink::LinkSegment *>(map);
}

int linkCount(int bus) {
  const audiolink::LinkSegment *segment = mapLink();
  std::printf("%u\n", segment != nullptr ? segment->buses[bus - 1].publishCount : 0u);
  return 0;
}

int linkTail(int bus, const char *path, uint32_t before) {
  Sound sent;
  if (!readSound(path, sent) || sent.info.channels != 2) return 1;
  const audiolink::LinkSegment *segment = mapLink();
  if (segment == nullptr) {
    std::printf("FAIL no link file\n");
    return 1;
  }
  const audiolink::LinkBus &linkBus = segment->buses[bus - 1];
  const uint32_t count = linkBus.publishCount;
  const int64_t needed = (sent.info.frames + audiolink::kSlotFrames - 1) / audiolink::kSlotFrames;
  std::printf("bus %d: %u publications since there were %u, %lld needed for %lld frames\n", bus,
              count - before, before, static_cast<long long>(needed),
              static_cast<long long>(sent.info.frames));
  if (count - before < needed) return 1;
  const audiolink::LinkSlot &slot = linkBus.slots[(count - 1) % audiolink::kSlotCount];
  const int frames = slot.frameCount;
  if (frames < 1 || frames > audiolink::kSlotFrames || slot.sequence != 2 * count) {
    std::printf("FAIL the newest slot holds %d frames, sequence %u\n", frames, slot.sequence);
    return 1;
  }
  const sf_count_t first = sent.info.frames - frames;
  size_t wrong = 0;
  for (int i = 0; i < frames; ++i) {
    const size_t at = static_cast<size_t>(2 * (first + i));
    if (slot.left[i] != sent.samples[at] || slot.right[i] != sent.samples[at + 1]) ++wrong;
  }
  std::printf("the newest block: %d frames, %zu differ from the end of %s\n", frames, wrong, path);
  return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 3) return make(argv[2]);
  if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
  if (mode == "link-count" && argc == 3) return linkCount(std::atoi(argv[2]));
  if (mode == "link-tail" && argc == 5)
    return linkTail(std::atoi(argv[2]), argv[3],
                    static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  std::fprintf(stderr, "usage: audacity_files make DIR | compare EXPORT REFERENCE | "
                       "link-count BUS | link-tail BUS FILE BEFORE\n");
  return 2;
}
