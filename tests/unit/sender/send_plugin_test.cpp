// SPDX-License-Identifier: MIT
// What the sender adds to the framework: the bus it publishes on, the level, the pieces of
// long blocks and their positions, and its own output. Each test publishes into a private
// segment and reads the slots back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/binding/plugin_control.h"
#include "link/link_reader.h"
#include "sender/cobaltmouth_send.h"
#include "tests/unit/link/link_fixture.h"

namespace {

using cobaltmouth::CobaltmouthSend;

// Stereo input whose every sample tells its channel and frame apart.
struct StereoInput {
  // Left climbs from 0.25, and right starts again at -0.5 after each 1000 frames. Right therefore
  // stays negative at any length, and the channels cannot be mistaken for each other.
  explicit StereoInput(size_t frames) : left(frames), right(frames) {
    for (size_t i = 0; i < frames; ++i) {
      left[i] = 0.25f + 0.0001f * static_cast<float>(i);
      right[i] = -0.5f + 0.0002f * static_cast<float>(i % 1000);
    }
  }
  std::vector<float> left;
  std::vector<float> right;
};

// The part of the host's transport the sender is tested with. By default there is no time
// information, which is what a plain renderBlock(input) passes.
struct Transport {
  bool timeInfoValid = false;
  double samplePosition = 0.0;
};

// Gives each test a segment of its own and a started sender, so publish counts begin at 0 and slot
// numbers can be written out as constants.
class SendPlugin : public ::testing::Test {
protected:
  // The sender receives a pointer to the segment, so segment is declared first: it is then built
  // before the sender and destroyed after it.
  SendPlugin() : send(segment.get()) { tov::PluginControl(send).startUp(); }

  // Renders one block of `input` with separate output buffers, as runBlock does
  // (outputs cleared first), and returns the outputs.
  std::vector<std::vector<float>> renderBlock(StereoInput &input, Transport transport = {}) {
    const int frames = static_cast<int>(input.left.size());
    std::vector<std::vector<float>> out(2, std::vector<float>(input.left.size(), 0.0f));
    float *inputs[] = {input.left.data(), input.right.data()};
    float *outputs[] = {out[0].data(), out[1].data()};
    // Calls render directly with the whole length, so any splitting of long blocks seen in the
    // tests is done by the sender itself.
    send.render(block(inputs, outputs, frames, transport));
    return out;
  }

  // Stores only the pointers, so the caller's arrays have to live until render returns. The
  // channel counts stay 2 even if inputs is null.
  static tov::ProcessBlock block(float **inputs, float **outputs, int frames, Transport t) {
    tov::ProcessBlock b;
    b.inputs = inputs;
    b.outputs = outputs;
    b.numInputs = 2;
    b.numOutputs = 2;
    b.numFrames = frames;
    b.sampleRate = 48000.0;
    b.timeInfoValid = t.timeInfoValid;
    b.samplePosition = t.samplePosition;
    return b;
  }

  // Buses are numbered from 1 but the parameter's plain value from 0, so bus 3 is set as 2.
  void selectBus(int number) {
    send.setParameterPlain(CobaltmouthSend::kBus, static_cast<float>(number - 1));
  }
  // Number of blocks published on the bus so far. Publications count from 1, so this is also the
  // number of the latest one, as segment.slot expects it.
  uint32_t published(int bus) const { return segment.bus(bus).publishCount; }

  linktest::TempSegment segment;
  CobaltmouthSend send;
};

// Compares all four counts before and after one block: the chosen bus gains exactly one and the
// others stand still, including the bus chosen in the previous round.
TEST_F(SendPlugin, PublishesOnTheChosenBusOnly) {
  for (int bus = 1; bus <= 4; ++bus) {
    SCOPED_TRACE(bus);
    std::vector<uint32_t> before;
    for (int b = 1; b <= 4; ++b) before.push_back(published(b));
    selectBus(bus);
    StereoInput input(256);
    renderBlock(input);
    for (int b = 1; b <= 4; ++b)
      EXPECT_EQ(published(b), before[static_cast<size_t>(b - 1)] + (b == bus ? 1u : 0u))
          << "bus " << b;
    const audiolink::LinkSlot &slot = segment.slot(bus, published(bus));
    EXPECT_EQ(slot.frameCount, 256);
    // Comparing with the unscaled input works because the level is at its default of 0 dB, a gain
    // of 1.
    EXPECT_FLOAT_EQ(slot.left[17], input.left[17]);
    EXPECT_FLOAT_EQ(slot.right[255], input.right[255]);
  }
}

// The four buses spread evenly over 0 to 1, so "Bus 3", at index 2, is 2/3.
TEST_F(SendPlugin, BusIsChosenByItsText) {
  EXPECT_EQ(send.parameterText(CobaltmouthSend::kBus), "Bus 1");
  ASSERT_TRUE(send.setParameterFromText(CobaltmouthSend::kBus, "Bus 3"));
  EXPECT_FLOAT_EQ(send.normalizedValue(CobaltmouthSend::kBus), 2.0f / 3.0f);
  // The bare number is refused and must leave the choice alone: the block below still goes to bus
  // 3.
  EXPECT_FALSE(send.setParameterFromText(CobaltmouthSend::kBus, "3"));
  StereoInput input(64);
  renderBlock(input);
  EXPECT_EQ(published(3), 1u);
  EXPECT_EQ(published(1), 0u);
}

TEST_F(SendPlugin, PublishesTheInputTimesTheLevel) {
  struct Case {
    float db;
    float gain;
    const char *text;
  };
  // The gain is 10^(dB / 20), so -6 gives 0.501187. A request for 30 is held at 12, with both the
  // gain and the text of 12.
  const Case cases[] = {
      {0.0f, 1.0f, "0.0"},          {-6.0f, 0.501187f, "-6.0"}, {12.0f, 3.981072f, "12.0"},
      {-24.0f, 0.063096f, "-24.0"}, {30.0f, 3.981072f, "12.0"}, // clamped to the range
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.db);
    send.setParameterPlain(CobaltmouthSend::kLevel, c.db);
    // Without this, the block would ramp from the previous case's level and its first samples
    // would miss the expected gain.
    send.reset(); // the next block takes the level at once
    EXPECT_EQ(send.parameterText(CobaltmouthSend::kLevel), c.text);
    StereoInput input(300);
    renderBlock(input);
    const audiolink::LinkSlot &slot = segment.slot(1, published(1));
    // First, middle and last frame must all have the full gain, which rules out a ramp.
    for (size_t i : {0u, 150u, 299u}) {
      EXPECT_NEAR(slot.left[i], input.left[i] * c.gain, 1e-5f) << i;
      EXPECT_NEAR(slot.right[i], input.right[i] * c.gain, 1e-5f) << i;
    }
  }
}

TEST_F(SendPlugin, LevelDefaultsToZeroDecibels) {
  EXPECT_EQ(send.parameterSpec(CobaltmouthSend::kLevel).unit, "dB");
  // The range runs from -24 to 12, so 0 dB lies 24 steps up out of 36.
  EXPECT_NEAR(send.normalizedValue(CobaltmouthSend::kLevel), 24.0f / 36.0f, 1e-6f);
  EXPECT_EQ(send.parameterText(CobaltmouthSend::kLevel), "0.0");
}

// A level change between blocks ramps over the next block instead of stepping, then holds.
TEST_F(SendPlugin, LevelChangeRampsOverOneBlock) {
  // With a constant input of 1 the published samples are the gain curve itself.
  StereoInput ones(400);
  std::fill(ones.left.begin(), ones.left.end(), 1.0f);
  std::fill(ones.right.begin(), ones.right.end(), 1.0f);
  renderBlock(ones); // settles at 0 dB
  send.setParameterPlain(CobaltmouthSend::kLevel, -12.0f);
  renderBlock(ones);
  // About 0.251189.
  const float target = std::pow(10.0f, -12.0f / 20.0f);
  const audiolink::LinkSlot &ramp = segment.slot(1, 2);
  EXPECT_NEAR(ramp.left[0], 1.0f, 1e-6f);
  // Frame 200 of 400 is halfway, so the gain is the mean of 1 and 0.251189, about 0.625594.
  EXPECT_NEAR(ramp.left[200], 0.5f * (1.0f + target), 1e-5f);
  // The ramp takes 400 equal steps starting from the old level at frame 0, so the last frame is
  // still one step short of the target, at about 0.253061. The next block begins on the target.
  EXPECT_NEAR(ramp.right[399], target + (1.0f - target) / 400.0f, 1e-5f);
  for (int i = 1; i < 400; ++i) ASSERT_LT(ramp.left[i], ramp.left[i - 1]) << i;
  renderBlock(ones);
  const audiolink::LinkSlot &held = segment.slot(1, 3);
  EXPECT_NEAR(held.left[0], target, 1e-6f);
  EXPECT_NEAR(held.right[399], target, 1e-6f);
}

// Host blocks longer than a slot go out as consecutive pieces of at most 2048 frames, each
// stamped with the position of its own first frame.
TEST_F(SendPlugin, LongBlocksArePublishedInPieces) {
  struct Case {
    int frames;
    std::vector<int> pieces;
  };
  // Covers an exact fit, one frame too many, two full pieces and a shorter rest.
  const Case cases[] = {
      {2048, {2048}},
      {2049, {2048, 1}},
      {4096, {2048, 2048}},
      {5000, {2048, 2048, 904}},
  };
  const double start = 96000.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    // Counts run on from case to case. The 5000-frame case starts at publication 6, after the five
    // pieces of the cases before it, and ends at 8.
    const uint32_t first = published(1) + 1;
    StereoInput input(static_cast<size_t>(c.frames));
    renderBlock(input, {true, start});
    ASSERT_EQ(published(1), first + c.pieces.size() - 1);
    int offset = 0;
    for (size_t p = 0; p < c.pieces.size(); ++p) {
      const audiolink::LinkSlot &slot = segment.slot(1, first + static_cast<uint32_t>(p));
      // Publication n leaves the sequence at 2n, so the sixth one shows 12.
      EXPECT_EQ(slot.sequence, 2 * (first + p));
      EXPECT_EQ(slot.frameCount, c.pieces[p]);
      EXPECT_EQ(slot.hasPosition, 1u);
      // The third piece of 5000 frames is stamped 96000 + 4096 = 100096.
      EXPECT_EQ(slot.samplePosition, start + offset);
      const auto at = static_cast<size_t>(offset);
      const auto last = static_cast<size_t>(c.pieces[p] - 1);
      EXPECT_FLOAT_EQ(slot.left[0], input.left[at]);
      // Checking the first and last frame of a piece shows that the pieces join without a gap or
      // an overlap.
      EXPECT_FLOAT_EQ(slot.left[last], input.left[at + last]);
      EXPECT_FLOAT_EQ(slot.right[last], input.right[at + last]);
      offset += c.pieces[p];
    }
  }
}

// The second block must clear both the flag and the position, and not carry over what the first
// one stamped.
TEST_F(SendPlugin, StampsTheHostPositionOnlyWithTimeInformation) {
  StereoInput input(128);
  renderBlock(input, {true, 44100.0});
  EXPECT_EQ(segment.slot(1, 1).hasPosition, 1u);
  EXPECT_EQ(segment.slot(1, 1).samplePosition, 44100.0);
  renderBlock(input, {false, 0.0});
  EXPECT_EQ(segment.slot(1, 2).hasPosition, 0u);
  EXPECT_EQ(segment.slot(1, 2).samplePosition, 0.0);
}

// With both transports playing, the vocoder side hears the block the sender published for
// its own position in the same cycle.
TEST_F(SendPlugin, ReaderHearsTheBlockPublishedForItsPosition) {
  audiolink::LinkReader reader(segment.get());
  std::vector<float> left(512), right(512);
  std::vector<StereoInput> inputs;
  for (int b = 0; b < 3; ++b) {
    inputs.emplace_back(512);
    // Adds the block's number to the left channel, so frame 10 reads 0.251, 1.251 and 2.251 and a
    // block too early or too late is noticed.
    for (float &s : inputs.back().left) s += static_cast<float>(b);
  }
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const double position = 512.0 * b;
    // The sender renders before the reader reads, as in a cycle where the host runs the sender
    // first.
    renderBlock(inputs[static_cast<size_t>(b)], {true, position});
    ASSERT_TRUE(reader.read(1, left.data(), right.data(), 512,
                            audiolink::ReadTransport{true, true, position}));
    EXPECT_FLOAT_EQ(left[10], inputs[static_cast<size_t>(b)].left[10]);
  }
}

// One way of running the output test: what the output does, and whether the host passes the same
// buffers for input and output.
struct OutputCase {
  const char *name;
  int mode;
  bool inPlace;
};

// GoogleTest finds this by its name and argument type and prints the case's name in failures
// instead of raw bytes.
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

// SendPlugin is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SendOutput : public SendPlugin, public ::testing::WithParamInterface<OutputCase> {};

// The own output passes the input unchanged (the level belongs to the send) or is silent;
// the input is published either way.
TEST_P(SendOutput, PassesOrMutesAndStillPublishes) {
  const OutputCase c = GetParam();
  send.setParameterPlain(CobaltmouthSend::kOutput, static_cast<float>(c.mode));
  send.setParameterPlain(CobaltmouthSend::kLevel, -6.0f);
  // Rendering in place overwrites the input, so the expected values come from an untouched copy.
  const StereoInput original(256);
  StereoInput input = original;
  std::vector<std::vector<float>> separate(2, std::vector<float>(256, 0.0f));
  float *inputs[] = {input.left.data(), input.right.data()};
  float *outputs[] = {c.inPlace ? input.left.data() : separate[0].data(),
                      c.inPlace ? input.right.data() : separate[1].data()};
  send.render(block(inputs, outputs, 256, {}));
  for (size_t i : {0u, 100u, 255u}) {
    // Pass is compared exactly, so the -6 dB set above must not touch the output. The separate
    // buffers start at zero, so for muting it is the in-place case that shows the samples being
    // cleared.
    const float wantLeft = c.mode == CobaltmouthSend::kPass ? original.left[i] : 0.0f;
    const float wantRight = c.mode == CobaltmouthSend::kPass ? original.right[i] : 0.0f;
    EXPECT_EQ(outputs[0][i], wantLeft) << i;
    EXPECT_EQ(outputs[1][i], wantRight) << i;
  }
  ASSERT_EQ(published(1), 1u);
  // Even when muted in place, the slot must hold the scaled input, so it has to be read before the
  // output is overwritten. The level applies in full without a reset because no block was rendered
  // before.
  EXPECT_NEAR(segment.slot(1, 1).left[100], original.left[100] * 0.501187f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SendOutput,
    ::testing::Values(OutputCase{"PassSeparate", CobaltmouthSend::kPass, false},
                      OutputCase{"PassInPlace", CobaltmouthSend::kPass, true},
                      OutputCase{"MuteSeparate", CobaltmouthSend::kMute, false},
                      OutputCase{"MuteInPlace", CobaltmouthSend::kMute, true}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(SendPlugin, OutputChoiceTexts) {
  EXPECT_EQ(send.parameterText(CobaltmouthSend::kOutput), "Pass");
  ASSERT_TRUE(send.setParameterFromText(CobaltmouthSend::kOutput, "Mute"));
  EXPECT_EQ(send.parameterText(CobaltmouthSend::kOutput), "Mute");
}

// A host that hands no input buffers still gets a block on the bus: silence, so a vocoder
// reading it does not keep the last carrier.
TEST_F(SendPlugin, MissingInputsPublishSilence) {
  // Filled with 7 so that any write to the outputs would be visible.
  std::vector<float> l(128, 7.0f), r(128, 7.0f);
  float *outputs[] = {l.data(), r.data()};
  // Plants an old value in the slot the first publication will use; silence has to be written over
  // it, not merely assumed.
  segment.slot(1, 1).left[5] = 3.0f;
  send.render(block(nullptr, outputs, 128, {}));
  ASSERT_EQ(published(1), 1u);
  EXPECT_EQ(segment.slot(1, 1).frameCount, 128);
  EXPECT_EQ(segment.slot(1, 1).left[5], 0.0f);
  EXPECT_EQ(segment.slot(1, 1).right[127], 0.0f);
  EXPECT_EQ(l[0], 7.0f); // outputs are runBlock's to clear
}

// Without a segment there is nowhere to publish, yet the input must still be copied through for
// the whole block.
TEST(SendPluginWithoutSegment, StillPassesAudio) {
  CobaltmouthSend send(nullptr);
  send.prepare(512, 48000.0);
  // 5000 frames exceed both the prepared 512 and the 2048 of one piece. The checks look at the
  // last frame and at frame 2048, the first one after a full piece.
  StereoInput input(5000);
  std::vector<float> l(5000), r(5000);
  float *inputs[] = {input.left.data(), input.right.data()};
  float *outputs[] = {l.data(), r.data()};
  tov::ProcessBlock b;
  b.inputs = inputs;
  b.outputs = outputs;
  b.numInputs = b.numOutputs = 2;
  b.numFrames = 5000;
  send.render(b);
  EXPECT_EQ(l[4999], input.left[4999]);
  EXPECT_EQ(r[2048], input.right[2048]);
}

// Pins what hosts see of the sender. The ids are checked by index, so reordering the parameters
// fails here as well as renaming them.
TEST(SendPluginIdentity, DescribesItself) {
  CobaltmouthSend send(nullptr);
  EXPECT_STREQ(send.identity().name, "Cobaltmouth Send");
  EXPECT_STREQ(send.identity().vendor, "ZEMBRA7");
  EXPECT_EQ(send.identity().uniqueId, 0x5A436D73);
  EXPECT_EQ(send.identity().version, 1000);
  EXPECT_EQ(send.ports().audioInputs, 2);
  EXPECT_EQ(send.ports().audioOutputs, 2);
  ASSERT_EQ(send.parameterCount(), CobaltmouthSend::kParamCount);
  EXPECT_EQ(send.parameterSpec(0).id, "bus");
  EXPECT_EQ(send.parameterSpec(1).id, "level");
  EXPECT_EQ(send.parameterSpec(2).id, "output");
}

} // namespace
