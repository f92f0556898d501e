// SPDX-License-Identifier: MIT
#include "export_files.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

namespace realhost {

bool writeMonoWav(const std::string &path, const std::vector<float> &samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  // The file has one channel, so one frame is one sample and the vector's size serves directly as
  // the frame count.
  const sf_count_t written =
      sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closed before the counts are compared, so the handle is released after a short write too.
  sf_close(file);
  return written == static_cast<sf_count_t>(samples.size());
}

bool readExportMono(const std::string &path, int rate, double leastSeconds,
                    std::vector<float> &mono) {
  // libsndfile wants the format field zero when it opens a file for reading; sf_open then fills in
  // the rate, channels and frames.
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  // The length test uses the frames actually read, not the count in the header: 3.0 s at 48000 Hz
  // needs 144000. With leastSeconds 0.0 even an empty file passes and leaves `mono` empty.
  if (info.samplerate != rate || info.channels < 1 ||
      static_cast<double>(frames) < leastSeconds * rate) {
    std::fprintf(stderr, "%s: %d Hz, %d channels, %ld frames\n", path.c_str(), info.samplerate,
                 info.channels, static_cast<long>(frames));
    return false;
  }
  // Replaces whatever the caller had in `mono`; the failure returns above leave it untouched.
  mono.assign(static_cast<size_t>(frames), 0.0f);
  const auto channels = static_cast<size_t>(info.channels);
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0.0f;
    // Frame i starts at i * channels: in stereo, frame 3 is at indices 6 and 7, and samples 0.5
    // and 0.1 become 0.3.
    for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  return true;
}

int runFilesCommand(int argc, char **argv, const char *program,
                    int (*write)(const std::string &dir), int (*check)(const std::string &file)) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fprintf(stderr, "usage: %s write DIR | check FILE\n", program);
  return 2;
}

} // namespace realhost
