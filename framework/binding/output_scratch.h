// SPDX-License-Identifier: MIT
// Where runBlock renders when the host's buffers overlap: one piece of every output in
// memory of the instance's own, so render sees what separate buffers would give it.
#pragma once

#include <cstdint>
#include <vector>

namespace tov {

class OutputScratch {
public:
  // The longest piece rendered through the scratch; longer blocks take several.
  static constexpr int32_t kFrames = 2048;

  // Host thread, once the plug-in declared its ports: room for `outputs` channels and the
  // channel pointers of one piece.
  void allocate(int32_t inputs, int32_t outputs);
  bool ready() const { return !inputs_.empty() || !outputs_.empty(); }

  // Audio thread: the piece's channel arrays. Input c is the host's input c moved on by
  // `start` frames (null where the host's is); output c is the scratch, cleared for
  // `frames`, where the host's output is not null.
  float *const *pieceInputs(float *const *hostInputs, int32_t start);
  float *const *pieceOutputs(float *const *hostOutputs, int32_t frames);
  // Audio thread, after render: the piece's outputs into the host's, from `start` on, in
  // channel order (so where two outputs share a buffer, the later one stays there).
  void copyOut(float *const *hostOutputs, int32_t start, int32_t frames) const;

private:
  std::vector<float> samples_;
  std::vector<float *> inputs_;
  std::vector<float *> outputs_;
};

} // namespace tov
