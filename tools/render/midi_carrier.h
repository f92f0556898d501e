// SPDX-License-Identifier: MIT
// The carrier played from MIDI or by the microphone: the Cobaltmouth Carrier instrument
// loaded as a host loads it, fed a MIDI file's messages at their frames (and, following,
// the microphone on its input), publishing on the render's bus.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "midi_file.h"

namespace render {

class MidiCarrier {
public:
  // Loads the instrument at `pluginPath`, open as `descriptor` (see hostkit::Library), applies
  // `program` when not empty, sets its "Bus" to `bus` and switches it on. With `follow` it
  // plays the microphone: "play" at "Follow" unless the program follows already, "output"
  // at "Mic Through". Null, with a reason, when any step fails.
  static std::unique_ptr<MidiCarrier> open(const std::string &pluginPath, int descriptor,
                                           std::vector<TimedMidi> events,
                                           const std::string &program, bool follow, int bus,
                                           double rate, int block, std::string &error);

  // Plays the next `frames` frames (at most the block size): the messages that fall in
  // them go to the instrument at their frames, then one process call, with a playing
  // transport at their first frame, publishes the sound with that position. When `left`
  // and `right` are given they are its input, and its outputs replace them: the track's
  // signal for the plug-in after it.
  void play(int frames, float *left = nullptr, float *right = nullptr);

private:
  MidiCarrier() = default;

  hostkit::RecordingHost host_;
  std::shared_ptr<hostkit::Library> library_;
  std::unique_ptr<hostkit::Instance> instance_;
  std::unique_ptr<hostkit::ChannelBuffers> input_;
  std::unique_ptr<hostkit::ChannelBuffers> output_;
  std::vector<TimedMidi> events_;
  size_t next_ = 0;
  long position_ = 0; // frames played so far
  double rate_ = 44100.0;
};

} // namespace render
