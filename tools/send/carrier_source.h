// SPDX-License-Identifier: MIT
// Where cobaltmouth-send gets its carrier audio: an audio file or a built-in saw chord.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace send {

class CarrierSource {
public:
  virtual ~CarrierSource() = default;
  virtual double sampleRate() const = 0;
  // Writes up to `frames` frames to both channels; returns how many, 0 at the end.
  virtual int read(float *left, float *right, int frames) = 0;
  // One line telling what is sent.
  virtual std::string description() const = 0;
};

// Opens an audio file of one or two channels; a mono file feeds both channels. With `loop`
// the file starts again at its end. Null with a one-line `error` when it cannot be used.
std::unique_ptr<CarrierSource> openFileCarrier(const std::string &path, bool loop,
                                               std::string &error);

// A saw chord on the given MIDI notes, endless.
std::unique_ptr<CarrierSource> makeChordCarrier(const std::vector<int> &notes, double rate);

} // namespace send
