// SPDX-License-Identifier: MIT
// The LV2 vocoder's sidechain carrier, which never goes through the link: a long run sounds
// as the same audio in shorter runs, each channel advancing through the pieces, and a
// "Carrier Input" port the host left unconnected is the default, the sidechain.
#include <string>
#include <vector>

#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::carrierSample;
using lv2test::voiceSample;
using lv2test::world;

constexpr double kRate = 48000.0;

struct Stereo {
  std::vector<float> left, right;
};

// Fills the inputs of `lv2` for frames `first` .. `first + frames`: a voice, quieter and a
// little later on the right, and on the sidechain a left and a right carrier that differ.
void feed(lv2host::Instance &lv2, int64_t first, int frames) {
  for (int k = 0; k < frames; ++k) {
    const int64_t frame = first + k;
    lv2.audio("in_l")[k] = voiceSample(frame, kRate);
    lv2.audio("in_r")[k] = 0.7f * voiceSample(frame + 11, kRate);
    lv2.audio("carrier_l")[k] = carrierSample(frame, kRate, 0);
    lv2.audio("carrier_r")[k] = carrierSample(frame + 4321, kRate, 1);
  }
}

// Runs `lv2` (activated) through runs of the given lengths from frame 0 and collects its
// outputs.
Stereo play(lv2host::Instance &lv2, const std::vector<int> &runs) {
  Stereo out;
  int64_t first = 0;
  for (int frames : runs) {
    feed(lv2, first, frames);
    lv2.run(static_cast<uint32_t>(frames));
    out.left.insert(out.left.end(), lv2.audio("out_l"), lv2.audio("out_l") + frames);
    out.right.insert(out.right.end(), lv2.audio("out_r"), lv2.audio("out_r") + frames);
    first += frames;
  }
  return out;
}

double energy(const std::vector<float> &x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
  return sum / static_cast<double>(x.size());
}

// Both outputs equal, sample for sample, and both carry the vocoded carrier.
void expectSame(const Stereo &heard, const Stereo &expected) {
  ASSERT_EQ(heard.left.size(), expected.left.size());
  for (size_t i = 0; i < expected.left.size(); ++i) {
    ASSERT_EQ(heard.left[i], expected.left[i]) << "left, frame " << i;
    ASSERT_EQ(heard.right[i], expected.right[i]) << "right, frame " << i;
  }
  EXPECT_GT(energy(expected.left), 1e-6);
  EXPECT_GT(energy(expected.right), 1e-6);
  EXPECT_NE(expected.left, expected.right);
}

// Runs of 4096 frames sound as the same frames in runs of 2048, whether the host announced
// 4096 as its longest block (the vocoder cuts the run into pieces of one link slot) or
// 2048 (the binding runs the longer block in pieces of that length).
TEST(Lv2Sidechain, ALongRunSoundsAsItsPieces) {
  for (int announced : {4096, 2048}) {
    SCOPED_TRACE(announced);
    lv2host::Instance whole(world(), lv2test::kVocoderUri, kRate, announced, 4096);
    lv2host::Instance pieces(world(), lv2test::kVocoderUri, kRate, announced, 4096);
    ASSERT_TRUE(whole.ok() && pieces.ok());
    whole.activate();
    pieces.activate();
    const Stereo fromWhole = play(whole, {4096, 4096, 4096});
    const Stereo fromPieces = play(pieces, {2048, 2048, 2048, 2048, 2048, 2048});
    expectSame(fromWhole, fromPieces);
  }
}

// A host that leaves "Carrier Input" unconnected gets the default, the sidechain, not the
// link.
TEST(Lv2Sidechain, AnUnconnectedCarrierInputIsTheSidechain) {
  lv2host::Instance unconnected(world(), lv2test::kVocoderUri, kRate, 512);
  lv2host::Instance byDefault(world(), lv2test::kVocoderUri, kRate, 512);
  ASSERT_TRUE(unconnected.ok() && byDefault.ok());
  const int port = unconnected.portIndex("carrierin");
  ASSERT_GE(port, 0);
  ASSERT_EQ(byDefault.get("carrierin"), 0.0f);
  lilv_instance_connect_port(unconnected.lilv(), static_cast<uint32_t>(port), nullptr);
  unconnected.activate();
  byDefault.activate();
  const std::vector<int> runs(24, 512);
  expectSame(play(unconnected, runs), play(byDefault, runs));
}

} // namespace
