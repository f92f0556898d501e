// SPDX-License-Identifier: MIT
// The host's bypass switch (the lv2:enabled port) as a short linear crossfade between the
// plug-in's output and its dry input, so switching clicks neither way and adds no latency.
// The plug-in keeps running underneath, so once the fade back ends its output is exactly
// that of an instance that was never bypassed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tov::lv2 {

class BypassFade {
public:
  // Host thread: room for the dry copy of `channels` inputs of up to `frames` frames each,
  // and a fade of `fadeFrames` (at least 1).
  void prepare(size_t channels, size_t frames, int32_t fadeFrames);
  // Host thread, at switch-on: the next block starts at its switch position, without a fade.
  void restart() { fresh_ = true; }

  // Audio thread, once per block: where the switch stands now.
  void setEnabled(bool enabled);
  // Audio thread, before render: keeps the dry inputs of one piece (a null input is
  // silence) when the piece will need them, since an output may share an input's buffer.
  void keepDry(float *const *inputs, size_t count, int32_t frames);
  // Audio thread, after render: mixes each output with its dry input (the input of the same
  // channel, silence where there is none) as far as the fade stands.
  void mix(float *const *outputs, size_t count, int32_t frames);

private:
  bool needsDry() const { return gain_ < 1.0f || !enabled_; }

  std::vector<std::vector<float>> dry_;
  float step_ = 1.0f;
  float gain_ = 1.0f; // the plug-in's share of the output; the dry input has the rest
  bool enabled_ = true;
  bool fresh_ = true;
};

} // namespace tov::lv2
