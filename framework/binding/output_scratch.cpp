// SPDX-License-Identifier: MIT
#include "framework/binding/output_scratch.h"

#include <algorithm>
#include <cstring>

namespace tov {

// Negative counts become 0. The sizes set here bound the channel loops below, so the host's arrays
// need at least that many entries.
void OutputScratch::allocate(int32_t inputs, int32_t outputs) {
  const auto in = static_cast<size_t>(std::max(inputs, 0));
  const auto out = static_cast<size_t>(std::max(outputs, 0));
  // Channel c owns the samples from c * kFrames on: two outputs take 4096 floats, and channel 1
  // starts at 2048.
  samples_.assign(out * kFrames, 0.0f);
  inputs_.assign(in, nullptr);
  outputs_.assign(out, nullptr);
}

// ---- audio thread: nothing below allocates ----

float *const *OutputScratch::pieceInputs(float *const *hostInputs, int32_t start) {
  if (hostInputs == nullptr) return nullptr;
  for (size_t c = 0; c < inputs_.size(); ++c)
    inputs_[c] = hostInputs[c] != nullptr ? hostInputs[c] + start : nullptr;
  return inputs_.data();
}

float *const *OutputScratch::pieceOutputs(float *const *hostOutputs, int32_t frames) {
  if (hostOutputs == nullptr) return nullptr;
  for (size_t c = 0; c < outputs_.size(); ++c) {
    outputs_[c] = nullptr;
    if (hostOutputs[c] == nullptr) continue;
    outputs_[c] = samples_.data() + c * kFrames;
    // `frames` must not exceed kFrames, or the clear would run into the next channel's samples.
    std::memset(outputs_[c], 0, static_cast<size_t>(frames) * sizeof(float));
  }
  return outputs_.data();
}

void OutputScratch::copyOut(float *const *hostOutputs, int32_t start, int32_t frames) const {
  if (hostOutputs == nullptr) return;
  for (size_t c = 0; c < outputs_.size(); ++c) {
    // Skips the same channels pieceOutputs left null, so it must have run first with the same
    // `hostOutputs`.
    if (hostOutputs[c] == nullptr) continue;
    std::memcpy(hostOutputs[c] + start, outputs_[c], static_cast<size_t>(frames) * sizeof(float));
  }
}

} // namespace tov
