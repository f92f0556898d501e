// SPDX-License-Identifier: MIT
#include "hostkit/stereo_bridge.h"

#include <algorithm>

namespace hostkit {

namespace {
std::string count(int n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}
} // namespace

// A negative channel count is taken as 0, which process and note handle as a plug-in without that
// side.
StereoBridge::StereoBridge(int pluginInputs, int pluginOutputs, int maxFrames)
    : inputs_(std::max(pluginInputs, 0), maxFrames),
      outputs_(std::max(pluginOutputs, 0), maxFrames) {}

// The input is read in full before either output is written, so outLeft and outRight may be the
// same buffers as left and right.
void StereoBridge::process(Instance &instance, const float *left, const float *right,
                           float *outLeft, float *outRight, int frames) {
  const int ins = inputs_.channels();
  if (ins == 1) {
    float *mono = inputs_.channel(0);
    // Halving the sum keeps the level of a signal that is equal on both sides: 0.8 and 0.4 give
    // 0.6, 0.5 and 0.5 give 0.5.
    for (int i = 0; i < frames; ++i) mono[i] = 0.5f * (left[i] + right[i]);
  } else if (ins >= 2) {
    std::copy(left, left + frames, inputs_.channel(0));
    std::copy(right, right + frames, inputs_.channel(1));
    for (int c = 2; c < ins; ++c) std::fill(inputs_.channel(c), inputs_.channel(c) + frames, 0.0f);
  }
  // The buffers keep their contents between blocks; without this a plug-in that leaves an output
  // unwritten would repeat its last block.
  outputs_.fill(0.0f);
  instance.process(inputs_.pointers(), outputs_.pointers(), frames);
  const int outs = outputs_.channels();
  // Without outputs there is no channel 0 to copy from, so the result is silence.
  if (outs == 0) {
    std::fill(outLeft, outLeft + frames, 0.0f);
    std::fill(outRight, outRight + frames, 0.0f);
    return;
  }
  std::copy(outputs_.channel(0), outputs_.channel(0) + frames, outLeft);
  const float *second = outputs_.channel(outs >= 2 ? 1 : 0);
  std::copy(second, second + frames, outRight);
}

std::string StereoBridge::note() const {
  const int ins = inputs_.channels();
  const int outs = outputs_.channels();
  if (ins == 2 && outs == 2) return {};
  // A side with exactly two channels maps straight through and leaves its part empty: 2 inputs and
  // 1 output read "2 inputs and 1 output: its output goes to both channels".
  std::string inPart;
  if (ins == 0)
    inPart = "it takes no input";
  else if (ins == 1)
    inPart = "its input takes the mean of left and right";
  else if (ins > 2)
    inPart =
        "inputs 1 and 2 take left and right, " +
        (ins == 3 ? std::string("input 3 gets") : "inputs 3 to " + std::to_string(ins) + " get") +
        " silence";
  std::string outPart;
  if (outs == 0)
    outPart = "both channels stay silent";
  else if (outs == 1)
    outPart = "its output goes to both channels";
  else if (outs > 2)
    outPart =
        "outputs 1 and 2 give left and right, " +
        (outs == 3 ? std::string("output 3 is") : "outputs 3 to " + std::to_string(outs) + " are") +
        " dropped";
  std::string text = count(ins, "input") + " and " + count(outs, "output") + ": ";
  text += inPart;
  if (!inPart.empty() && !outPart.empty()) text += "; ";
  text += outPart;
  return text;
}

} // namespace hostkit
