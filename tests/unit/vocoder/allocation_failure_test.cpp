// SPDX-License-Identifier: MIT
// prepare when the carrier buffers cannot be allocated: nothing reaches the host, and the
// instance renders nothing until a later prepare succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "vocoder_fixture.h"

namespace {
bool failAllocations = false;
}

void *operator new(std::size_t size) {
  if (failAllocations) throw std::bad_alloc();
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace vocoder_test {
namespace {

// Renders one block of `frames` of a voice into fresh outputs set to kUntouched.
Stereo renderVoice(cobaltmouth::Cobaltmouth &plugin, int frames) {
  const std::vector<float> mic = speechLike(frames);
  Stereo out{constant(frames, kUntouched), constant(frames, kUntouched)};
  float *inputs[2] = {const_cast<float *>(mic.data()), const_cast<float *>(mic.data())};
  float *outputs[2] = {out.left.data(), out.right.data()};
  tov::ProcessBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.numInputs = block.numOutputs = 2;
  block.numFrames = frames;
  plugin.render(block);
  return out;
}

TEST(EngineAllocation, FailedPrepareRendersNothing) {
  cobaltmouth::Cobaltmouth plugin(nullptr);
  plugin.setParameterPlain(cobaltmouth::kSource, 2);
  failAllocations = true;
  EXPECT_NO_THROW(plugin.prepare(256, 44100.0));
  failAllocations = false;
  const Stereo out = renderVoice(plugin, 256);
  EXPECT_EQ(out.left, constant(256, kUntouched));
  EXPECT_EQ(out.right, constant(256, kUntouched));

  plugin.prepare(256, 44100.0);
  EXPECT_NE(renderVoice(plugin, 256).left, constant(256, kUntouched));
}

// Once the carrier buffers exist, no block size makes prepare allocate.
TEST(EngineAllocation, PrepareAllocatesNothingOnceSized) {
  Engine e(256);
  e.set(cobaltmouth::kSource, 2);
  for (int size : {4096, 1 << 20, 134217728}) {
    failAllocations = true;
    EXPECT_NO_THROW(e.plugin.prepare(size, 44100.0));
    failAllocations = false;
    const Stereo out = e.render(speechLike(4096));
    EXPECT_EQ(std::count(out.left.begin(), out.left.end(), kUntouched), 0) << size;
  }
}

} // namespace
} // namespace vocoder_test
