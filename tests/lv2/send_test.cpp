// SPDX-License-Identifier: MIT
// The LV2 sender publishes its input on the link as the VST sender does: the same samples
// in the same slots, stamped with the host position its time:Position gave, counted on
// between positions; its own output passes or mutes as the VST one does.
#include <cstring>

#include "link/link_reader.h"
#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

// Runs a VST and an LV2 sender side by side on two buses of one link segment and compares what
// each publishes. Each round feeds both the same audio, notes the publish counts, runs both, and
// then looks up the new slots by publish number. Bus and publish numbers count from 1 and slots
// from 0, so publish 1 lands in slot 0. Numbers kSlotCount apart share a slot, so a round's slots
// must be compared before later ones overwrite them.
const audiolink::LinkSlot &slot(audiolink::LinkSegment *segment, int bus, uint32_t number) {
  return segment->buses[bus - 1].slots[(number - 1) % audiolink::kSlotCount];
}

struct SendCase {
  float output; // 0 "Pass", 1 "Mute"
  int frames;
};

class Lv2Send : public ::testing::TestWithParam<SendCase> {};

TEST_P(Lv2Send, PublishesAsTheVstSender) {
  const SendCase c = GetParam();
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  constexpr double kRate = 48000.0;
  // The senders need separate buses, or their publishes would mix in one ring and one count.
  constexpr int kVstBus = 2;
  constexpr int kLv2Bus = 3;

  lv2test::VstPlugin vst(COBALTMOUTH_SEND_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  const char *typed[] = {"Bus 2", "-6", c.output == 0.0f ? "Pass" : "Mute"};
  for (int i = 0; i < 3; ++i) {
    // The dispatch call takes a mutable pointer, so the literal is copied into a string first.
    std::string text = typed[i];
    ASSERT_EQ(vst.instance->dispatch(vst::effString2Parameter, i, 0, text.data()), 1);
  }
  vst.instance->start(kRate, c.frames);
  vst.host.answerTime = true;
  vst.host.timeInfo.flags = vst::kVstTransportPlaying;
  vst.host.timeInfo.sampleRate = kRate;

  lv2host::Instance lv2(world(), lv2test::kSendUri, kRate, c.frames);
  ASSERT_TRUE(lv2.ok());
  // The port holds a zero-based choice, so bus 3 is set as 2, while the VST parameter above takes
  // the text "Bus 2".
  lv2.set("bus", kLv2Bus - 1);
  lv2.set("level", -6.0f);
  lv2.set("output", c.output);
  lv2.activate();
  // One position only, a block into the song; after it the plug-in counts on.
  const double start = 96000.0;
  lv2.queuePosition(0, start, 1.0f);

  hostkit::ChannelBuffers in(2, c.frames);
  hostkit::ChannelBuffers out(2, c.frames);
  for (int b = 0; b < 3; ++b) {
    for (int k = 0; k < c.frames; ++k) {
      in.channel(0)[k] = lv2test::carrierSample(b * c.frames + k, kRate, 0);
      in.channel(1)[k] = lv2test::carrierSample(b * c.frames + k, kRate, 1);
      lv2.audio("in_l")[k] = in.channel(0)[k];
      lv2.audio("in_r")[k] = in.channel(1)[k];
    }
    // The VST host is told this position before each run, but the LV2 sender must reach it by
    // counting. With 256 frames the rounds start at 96000, 96256 and 96512.
    const double position = start + static_cast<double>(b) * c.frames;
    vst.host.timeInfo.samplePos = position;
    // Only the growth of the counts matters, so publishes already in the segment do no harm.
    const uint32_t vstBefore = segment->buses[kVstBus - 1].publishCount;
    const uint32_t lv2Before = segment->buses[kLv2Bus - 1].publishCount;
    vst.instance->process(in.pointers(), out.pointers(), c.frames);
    lv2.run(static_cast<uint32_t>(c.frames));

    const uint32_t published = segment->buses[kLv2Bus - 1].publishCount - lv2Before;
    // Without this, a sender that published nothing would skip the slot loop and pass.
    ASSERT_GE(published, 1u);
    ASSERT_EQ(segment->buses[kVstBus - 1].publishCount - vstBefore, published);
    for (uint32_t p = 1; p <= published; ++p) {
      const audiolink::LinkSlot &fromLv2 = slot(segment, kLv2Bus, lv2Before + p);
      const audiolink::LinkSlot &fromVst = slot(segment, kVstBus, vstBefore + p);
      EXPECT_EQ(fromLv2.hasPosition, 1u);
      EXPECT_EQ(fromLv2.samplePosition, fromVst.samplePosition);
      // A run may fill several slots; each one after the first starts kSlotFrames later than the
      // one before.
      EXPECT_EQ(fromLv2.samplePosition, position + audiolink::kSlotFrames * (p - 1));
      // Stops here on a mismatch, since the byte count below is valid for both slots only when
      // their frame counts agree.
      ASSERT_EQ(fromLv2.frameCount, fromVst.frameCount);
      const size_t bytes = static_cast<size_t>(fromVst.frameCount) * sizeof(float);
      EXPECT_EQ(std::memcmp(fromLv2.left, fromVst.left, bytes), 0);
      EXPECT_EQ(std::memcmp(fromLv2.right, fromVst.right, bytes), 0);
    }
    // The senders' own outputs must match bit for bit too, whether passed or muted.
    for (int ch = 0; ch < 2; ++ch) {
      const float *lv2Out = lv2.audio(ch == 0 ? "out_l" : "out_r");
      EXPECT_EQ(std::memcmp(lv2Out, out.channel(ch), static_cast<size_t>(c.frames) * sizeof(float)),
                0)
          << ch;
    }
  }
  // A reader on the LV2 sender's bus receives the scaled input.
  audiolink::LinkReader reader(segment);
  std::vector<float> left(static_cast<size_t>(c.frames)), right(left.size());
  // The read is capped at 2048 frames, so the 4096-frame case asks for only part of its last run.
  EXPECT_TRUE(reader.read(kLv2Bus, left.data(), right.data(), std::min(c.frames, 2048),
                          audiolink::ReadTransport{false, false, 0.0}));
}

// Pass and Mute are both tried with short runs, and Pass again with a long one.
INSTANTIATE_TEST_SUITE_P(Blocks, Lv2Send,
                         ::testing::Values(SendCase{0.0f, 256}, SendCase{1.0f, 256},
                                           SendCase{0.0f, 4096}));

} // namespace
