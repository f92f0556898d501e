// SPDX-License-Identifier: MIT
// The audio files of the Ardour chain test and the check of its export.
//
//   realhost_chain_files write DIR   writes DIR/carrier.wav and DIR/voice.wav (mono float)
//   realhost_chain_files check FILE  judges an exported file: vocoded or not
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain_signals.h"

namespace {

// The carrier outlasts the voice, so the voice's rests are judged against a running carrier.
constexpr double kCarrierSeconds = 4.5;

bool writeMono(const std::string &path, const std::vector<float> &samples) {
  SF_INFO info{};
  info.samplerate = chaintest::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  const sf_count_t written =
      sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return written == static_cast<sf_count_t>(samples.size());
}

int write(const std::string &dir) {
  std::vector<float> carrier(static_cast<size_t>(kCarrierSeconds * chaintest::kSampleRate));
  for (size_t i = 0; i < carrier.size(); ++i)
    carrier[i] = chaintest::carrierSample(static_cast<int64_t>(i));
  std::vector<float> voice(static_cast<size_t>(chaintest::voiceFrames()));
  for (size_t i = 0; i < voice.size(); ++i)
    voice[i] = chaintest::voiceSample(static_cast<int64_t>(i));
  return writeMono(dir + "/carrier.wav", carrier) && writeMono(dir + "/voice.wav", voice) ? 0 : 1;
}

int check(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (info.samplerate != chaintest::kSampleRate || info.channels < 1) {
    std::fprintf(stderr, "%s: %d Hz, %d channels\n", path.c_str(), info.samplerate, info.channels);
    return 1;
  }
  std::vector<float> mono(static_cast<size_t>(frames));
  const auto channels = static_cast<size_t>(info.channels);
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0.0f;
    for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  const chaintest::Verdict verdict = chaintest::checkVocoded(mono);
  std::printf("%s: %s\n", path.c_str(), verdict.report.c_str());
  return verdict.passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fprintf(stderr, "usage: realhost_chain_files write DIR | check FILE\n");
  return 2;
}
