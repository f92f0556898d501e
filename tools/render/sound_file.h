// SPDX-License-Identifier: MIT
// The audio files of a render: the microphone and carrier read as planar stereo, the
// carrier looped to the microphone's length.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace render {

// An open sound file with its format.
struct SoundFile {
  SNDFILE *file = nullptr;
  SF_INFO info{};
  ~SoundFile() {
    if (file != nullptr) sf_close(file);
  }
};

// Opens `path` for reading, or dies naming the file's `role`.
void openForReading(SoundFile &sound, const std::string &path, const char *role);

// Reads `frames` frames as planar stereo (mono doubled, channels past two ignored); returns
// the frames read, the rest zero.
int readStereo(SoundFile &sound, std::vector<float> &interleaved, float *left, float *right,
               int frames);

// A carrier that repeats from its start whenever it runs out. A read that yields nothing
// ends the pass; a pass that yields nothing (the file was cut short to nothing while being
// read, or cannot be read any more) ends the carrier, and the rest is silence.
class LoopedCarrier {
public:
  explicit LoopedCarrier(SoundFile &sound) : sound_(sound) {}

  void read(float *left, float *right, int frames);

private:
  SoundFile &sound_;
  std::vector<float> scratch_;
  bool ended_ = false;
  bool passEmpty_ = true; // nothing read since the last rewind
};

} // namespace render
