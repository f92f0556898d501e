// SPDX-License-Identifier: MIT
#include "sound_file.h"

#include <algorithm>
#include <string>

#include "failure.h"
#include "input_file.h"
#include "options.h"

namespace render {

void openForReading(SoundFile &sound, const std::string &path, const char *role) {
  std::string error;
  const int fd = openRegularFile(path, error);
  if (fd < 0) die(std::string("cannot read ") + role + " file " + path + ": " + error);
  // SF_TRUE hands the descriptor to libsndfile, so the sf_close in SoundFile's destructor closes
  // it too.
  sound.file = sf_open_fd(fd, SFM_READ, &sound.info, SF_TRUE);
  // With no handle to ask, the null argument fetches the error of the failed open.
  if (sound.file == nullptr)
    die(std::string("cannot read ") + role + " file " + path + ": " + sf_strerror(nullptr));
  if (sound.info.channels < 1) die(std::string(role) + " file " + path + " has no channels");
  // Files are not resampled: a file's rate is the render's, or its frames play at the
  // render's, so it has to be one the plug-in runs at.
  if (!rateAccepted(sound.info.samplerate))
    die(std::string(role) + " file " + path + " is at " + std::to_string(sound.info.samplerate) +
        " Hz; a render takes " + kAcceptedRates);
}

int readStereo(SoundFile &sound, std::vector<float> &interleaved, float *left, float *right,
               int frames) {
  const int channels = sound.info.channels;
  interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  const sf_count_t got = sf_readf_float(sound.file, interleaved.data(), frames);
  // A negative count is treated like the end of the file.
  const int n = got > 0 ? static_cast<int>(got) : 0;
  for (int i = 0; i < frames; ++i) {
    const float *frame =
        interleaved.data() + static_cast<size_t>(i) * static_cast<size_t>(channels);
    left[i] = i < n ? frame[0] : 0.0f;
    // Mono takes index 0 again; with more channels index 1 is the right one.
    right[i] = i < n ? frame[channels > 1 ? 1 : 0] : 0.0f;
  }
  return n;
}

// A carrier of 100 frames fills a block of 256 in passes of 100, 100 and 56. Each short read
// zeroes the rest of the block, and the next pass overwrites those zeros.
void LoopedCarrier::read(float *left, float *right, int frames) {
  int done = 0;
  while (done < frames && !ended_) {
    const int n = readStereo(sound_, scratch_, left + done, right + done, frames - done);
    done += n;
    if (n > 0) passEmpty_ = false;
    // A block filled exactly leaves the rewind to a later call, whose first read may then yield 0.
    if (done == frames) break;
    // A second empty read since the last rewind has to stop here, or the loop would never finish.
    // passEmpty_ starts true, so a file that yields nothing at first ends without a rewind.
    if (passEmpty_ || sf_seek(sound_.file, 0, SEEK_SET) < 0) ended_ = true;
    passEmpty_ = true;
  }
  // Once ended_ is set, done stays 0 in later calls and the whole block is silence.
  std::fill(left + done, left + frames, 0.0f);
  std::fill(right + done, right + frames, 0.0f);
}

} // namespace render
