// SPDX-License-Identifier: MIT
// The audio files of the Ardour chain test and the check of its export.
//
//   realhost_chain_files write DIR   writes DIR/carrier.wav and DIR/voice.wav (mono float)
//   realhost_chain_files check FILE  judges an exported file: vocoded or not
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain_signals.h"
#include "export_files.h"

namespace {

// The carrier outlasts the voice, so the voice's rests are judged against a running carrier.
constexpr double kCarrierSeconds = 4.5;

int write(const std::string &dir) {
  std::vector<float> carrier(static_cast<size_t>(kCarrierSeconds * chaintest::kSampleRate));
  for (size_t i = 0; i < carrier.size(); ++i)
    carrier[i] = chaintest::carrierSample(static_cast<int64_t>(i));
  std::vector<float> voice(static_cast<size_t>(chaintest::voiceFrames()));
  for (size_t i = 0; i < voice.size(); ++i)
    voice[i] = chaintest::voiceSample(static_cast<int64_t>(i));
  return realhost::writeMonoWav(dir + "/carrier.wav", carrier, chaintest::kSampleRate) &&
                 realhost::writeMonoWav(dir + "/voice.wav", voice, chaintest::kSampleRate)
             ? 0
             : 1;
}

int check(const std::string &path) {
  std::vector<float> mono;
  if (!realhost::readExportMono(path, chaintest::kSampleRate, 0.0, mono)) return 1;
  const chaintest::Verdict verdict = chaintest::checkVocoded(mono);
  std::printf("%s: %s\n", path.c_str(), verdict.report.c_str());
  return verdict.passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  return realhost::runFilesCommand(argc, argv, "realhost_chain_files", write, check);
}
