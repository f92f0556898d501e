// SPDX-License-Identifier: MIT
// The LV2 vocoder's sidechain carrier, which never goes through the link: a long run sounds
// as the same audio in shorter runs, each channel advancing through the pieces, and a
// "Carrier Input" port the host left unconnected is the default, Auto, which takes the
// link bus while the sidechain is silent.
#include <cstring>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"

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

// Voice on the inputs, a silent sidechain, and a saw published on link bus 1 for the run.
void feedVoiceAndBus(lv2host::Instance &lv2, audiolink::LinkSegment *segment, int64_t first,
                     int frames, bool sidechainSounds) {
  std::vector<float> saw(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const int64_t frame = first + k;
    lv2.audio("in_l")[k] = lv2.audio("in_r")[k] = voiceSample(frame, kRate);
    lv2.audio("carrier_l")[k] = sidechainSounds ? carrierSample(frame, kRate, 0) : 0.0f;
    lv2.audio("carrier_r")[k] = sidechainSounds ? carrierSample(frame, kRate, 1) : 0.0f;
    saw[static_cast<size_t>(k)] = static_cast<float>(frame % 320) / 320.0f - 0.5f;
  }
  if (segment != nullptr)
    audiolink::publishBlock(
        segment, 1, {saw.data(), saw.data(), frames, true, static_cast<double>(first), 0.0f});
}

double meanSquare(const float *samples, int frames) {
  double sum = 0.0;
  for (int k = 0; k < frames; ++k)
    sum += static_cast<double>(samples[k]) * static_cast<double>(samples[k]);
  return sum / frames;
}

// A host that leaves "Carrier Input" unconnected gets the default, Auto: with the sidechain
// silent, both instances vocode the carrier on the link bus, and alike.
TEST(Lv2Sidechain, AnUnconnectedCarrierInputIsTheDefaultAuto) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  std::memset(&segment->buses[0], 0, sizeof(audiolink::LinkBus));
  lv2host::Instance unconnected(world(), lv2test::kVocoderUri, kRate, 512);
  lv2host::Instance byDefault(world(), lv2test::kVocoderUri, kRate, 512);
  ASSERT_TRUE(unconnected.ok() && byDefault.ok());
  const int port = unconnected.portIndex("carrierin");
  ASSERT_GE(port, 0);
  ASSERT_EQ(byDefault.get("carrierin"), 2.0f);
  lilv_instance_connect_port(unconnected.lilv(), static_cast<uint32_t>(port), nullptr);
  // No consonant noise: what is heard then comes from a carrier.
  unconnected.set("cons", 0.0f);
  byDefault.set("cons", 0.0f);
  unconnected.activate();
  byDefault.activate();
  double heard = 0.0;
  for (int run = 0; run < 24; ++run) {
    feedVoiceAndBus(unconnected, segment, int64_t{run} * 512, 512, false);
    feedVoiceAndBus(byDefault, nullptr, int64_t{run} * 512, 512, false);
    unconnected.run(512);
    byDefault.run(512);
    for (const char *out : {"out_l", "out_r"}) {
      ASSERT_EQ(std::memcmp(unconnected.audio(out), byDefault.audio(out), 512 * sizeof(float)), 0)
          << "run " << run << ", " << out;
    }
    if (run >= 12) heard += meanSquare(byDefault.audio("out_l"), 512);
  }
  EXPECT_GT(heard / 12.0, 1e-6) << "the bus's carrier is vocoded";
}

// Auto: the sidechain while it sounds, the link bus while it is silent and the bus is live;
// the status port says which.
TEST(Lv2Sidechain, AutoTakesTheSidechainWhileItSoundsElseTheBus) {
  enum { kBusLive = 3, kSidechain = 4 };
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  std::memset(&segment->buses[0], 0, sizeof(audiolink::LinkBus));
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, kRate, 512);
  ASSERT_TRUE(lv2.ok());
  lv2.set("cons", 0.0f);
  lv2.activate();
  struct Phase {
    bool sidechainSounds;
    float status;
  } phases[] = {{true, kSidechain}, {false, kBusLive}, {true, kSidechain}};
  int64_t frame = 0;
  for (const Phase &phase : phases) {
    double energy = 0.0;
    for (int run = 0; run < 12; ++run, frame += 512) {
      feedVoiceAndBus(lv2, segment, frame, 512, phase.sidechainSounds);
      lv2.run(512);
      EXPECT_EQ(lv2.get("carrierstatus"), phase.status) << "frame " << frame;
      if (run >= 6) energy += meanSquare(lv2.audio("out_l"), 512);
    }
    EXPECT_GT(energy / 6.0, 1e-6) << "a carrier is vocoded at frame " << frame;
  }
}

} // namespace
