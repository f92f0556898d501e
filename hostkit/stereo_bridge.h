// SPDX-License-Identifier: MIT
// Carries stereo audio through a plug-in of any channel count, mapping channels as hosts
// do: one input takes the mean of left and right, two take them as they are, more take
// them on their first two and silence on the rest; one output goes to both channels, two
// or more give their first two.
#pragma once

#include <string>

#include "hostkit/hostkit.h"

namespace hostkit {

class StereoBridge {
public:
  // Buffers for blocks of up to `maxFrames` frames of a plug-in with these channel counts.
  StereoBridge(int pluginInputs, int pluginOutputs, int maxFrames);

  // One block: the stereo input through `instance`, the stereo result in outLeft and
  // outRight. frames is 1 to maxFrames.
  void process(Instance &instance, const float *left, const float *right, float *outLeft,
               float *outRight, int frames);

  // What the mapping does when the plug-in does not have two inputs and two outputs, as one
  // line; empty when it has.
  std::string note() const;

private:
  ChannelBuffers inputs_;
  ChannelBuffers outputs_;
};

} // namespace hostkit
