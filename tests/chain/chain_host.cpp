// SPDX-License-Identifier: MIT
// One side of the two-process chain, as a host would run it: `send` plays the carrier
// through Cobaltmouth Send, `vocode` plays the voice through Cobaltmouth and judges what
// comes out. Both pace their 256-frame blocks on the same grid of the monotonic clock and
// give the plug-ins the grid position as the host transport, like two tracks of one
// session playing together.
//
//   chain_host send   SEND.so     BUS SECONDS
//   chain_host vocode COBALTMOUTH.so BUS vocoded|silent|cut|cut-remove
// `cut` empties the link file a quarter of a second in, in the rest before the voice, as a
// clean-up script would, and `cut-remove` removes it too: the link must come back by itself
// in both processes, so the voice is vocoded all the same.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "chain_signals.h"
#include "hostkit/hostkit.h"
#include "link/link_reader.h"

namespace {

constexpr int kBlock = 256;
// One block on the grid lasts kBlock / kSampleRate seconds: 16000000 / 3 ns.
int64_t gridNs(int64_t k) { return k * 16000000 / 3; }
int64_t gridIndexAt(int64_t ns) { return ns * 3 / 16000000; }

int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t ns) {
  timespec t;
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

volatile sig_atomic_t stopRequested = 0;

// Blocks on the shared grid: each starts at its grid time; a process that falls behind by
// more than a block skips to the current grid point, as a host's transport would.
class Pacer {
public:
  Pacer() : k_(gridIndexAt(nowNs()) + 1) {}
  int64_t next() {
    sleepUntil(gridNs(k_));
    const int64_t k = k_++;
    const int64_t current = gridIndexAt(nowNs());
    if (current > k_) k_ = current;
    return k;
  }

private:
  int64_t k_;
};

int findParameter(hostkit::Instance &instance, const char *name) {
  for (int i = 0; i < instance.effect()->numParams; ++i)
    if (instance.parameterName(i) == name) return i;
  return -1;
}

bool setByText(hostkit::Instance &instance, const char *name, std::string value) {
  const int index = findParameter(instance, name);
  return index >= 0 &&
         instance.dispatch(vst::effString2Parameter, index, 0, value.data(), 0.0f) == 1;
}

std::unique_ptr<hostkit::Instance> load(const char *path, hostkit::RecordingHost &host) {
  std::string error;
  auto library = hostkit::Library::open(path, error);
  if (!library) {
    std::fprintf(stderr, "chain_host: %s\n", error.c_str());
    return nullptr;
  }
  auto instance = hostkit::Instance::create(library, &host);
  if (!instance) std::fprintf(stderr, "chain_host: %s gave no instance\n", path);
  return instance;
}

void playOnGrid(hostkit::RecordingHost &host, int64_t k) {
  host.answerTime = true;
  host.timeInfo.flags = vst::kVstTransportPlaying;
  host.timeInfo.samplePos = static_cast<double>(k * kBlock);
  host.timeInfo.sampleRate = chaintest::kSampleRate;
  host.clear();
}

int send(const char *plugin, int bus, double seconds) {
  hostkit::RecordingHost host;
  auto instance = load(plugin, host);
  if (!instance) return 2;
  if (!setByText(*instance, "Bus", "Bus " + std::to_string(bus))) {
    std::fprintf(stderr, "chain_host: the sender has no bus %d\n", bus);
    return 2;
  }
  instance->start(chaintest::kSampleRate, kBlock);
  hostkit::ChannelBuffers in(2, kBlock), out(2, kBlock);
  const int64_t blocks = static_cast<int64_t>(seconds * chaintest::kSampleRate / kBlock);
  int64_t frame = 0;
  Pacer pacer;
  for (int64_t b = 0; b < blocks && !stopRequested; ++b) {
    for (int i = 0; i < kBlock; ++i) {
      in.channel(0)[i] = in.channel(1)[i] = chaintest::carrierSample(frame + i);
    }
    frame += kBlock;
    playOnGrid(host, pacer.next());
    instance->process(in.pointers(), out.pointers(), kBlock);
  }
  std::printf("send: %lld frames of carrier on bus %d\n", static_cast<long long>(frame), bus);
  return 0;
}

// Waits until something has been published on `bus`, so a slow start of the sender (an
// emulator loading) does not count as a missing carrier.
bool waitForPublication(int bus) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  if (segment == nullptr) return false;
  for (int tries = 0; tries < 600; ++tries) {
    if (__atomic_load_n(&segment->buses[bus - 1].publishCount, __ATOMIC_ACQUIRE) > 0) return true;
    sleepUntil(nowNs() + 50000000);
  }
  return false;
}

enum class Cut { None, Empty, EmptyAndRemove };

// Empties the process's link file, and removes it too when asked.
bool cutLinkFile(Cut cut) {
  const std::string path = std::string("/dev/shm/") + audiolink::kLinkFileName;
  if (truncate(path.c_str(), 0) != 0) return false;
  return cut != Cut::EmptyAndRemove || unlink(path.c_str()) == 0;
}

int vocode(const char *plugin, int bus, bool expectVocoded, Cut cut) {
  if (expectVocoded && !waitForPublication(bus)) {
    std::fprintf(stderr, "chain_host: nothing was published on bus %d\n", bus);
    return 1;
  }
  hostkit::RecordingHost host;
  auto instance = load(plugin, host);
  if (!instance) return 2;
  // The carrier from the bus and no consonant noise: without a carrier the vocoder is then
  // silent, so sound in the output can only have come over the link.
  if (!setByText(*instance, "Carrier Bus", "Bus " + std::to_string(bus)) ||
      !setByText(*instance, "Source", "Synth") || !setByText(*instance, "Consonants", "0")) {
    std::fprintf(stderr, "chain_host: cannot set the vocoder's bus, source and consonants\n");
    return 2;
  }
  instance->start(chaintest::kSampleRate, kBlock);
  hostkit::ChannelBuffers in(2, kBlock), out(2, kBlock);
  const int64_t frames = chaintest::voiceFrames();
  std::vector<float> output;
  output.reserve(static_cast<size_t>(frames));
  Pacer pacer;
  const int64_t cutAt = int64_t{chaintest::kSampleRate / 4 / kBlock} * kBlock;
  for (int64_t frame = 0; frame < frames; frame += kBlock) {
    if (cut != Cut::None && frame == cutAt && !cutLinkFile(cut)) {
      std::fprintf(stderr, "chain_host: cannot cut the link file\n");
      return 2;
    }
    for (int i = 0; i < kBlock; ++i) {
      in.channel(0)[i] = in.channel(1)[i] = chaintest::voiceSample(frame + i);
    }
    playOnGrid(host, pacer.next());
    instance->process(in.pointers(), out.pointers(), kBlock);
    for (int i = 0; i < kBlock; ++i)
      output.push_back(0.5f * (out.channel(0)[i] + out.channel(1)[i]));
  }
  const chaintest::Verdict verdict =
      expectVocoded ? chaintest::checkVocoded(output) : chaintest::checkSilent(output);
  std::printf("vocode (expecting %s): %s\n", expectVocoded ? "vocoded" : "silence",
              verdict.report.c_str());
  return verdict.passed ? 0 : 1;
}

int usage() {
  std::fprintf(stderr, "usage: chain_host send SEND.so BUS SECONDS\n"
                       "       chain_host vocode COBALTMOUTH.so BUS "
                       "vocoded|silent|cut|cut-remove\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  signal(SIGTERM, [](int) { stopRequested = 1; });
  if (argc != 5) return usage();
  const int bus = std::atoi(argv[3]);
  if (bus < 1 || bus > 4) return usage();
  if (std::strcmp(argv[1], "send") == 0) return send(argv[2], bus, std::atof(argv[4]));
  if (std::strcmp(argv[1], "vocode") == 0) {
    const std::string how = argv[4];
    if (how == "silent") return vocode(argv[2], bus, false, Cut::None);
    if (how == "vocoded") return vocode(argv[2], bus, true, Cut::None);
    if (how == "cut") return vocode(argv[2], bus, true, Cut::Empty);
    if (how == "cut-remove") return vocode(argv[2], bus, true, Cut::EmptyAndRemove);
  }
  return usage();
}
