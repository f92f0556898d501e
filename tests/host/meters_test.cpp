// SPDX-License-Identifier: MIT
// The plug-ins' meters as a tool reads them through hostkit: described by the tool interface
// ('TOvs'), read all at once by its meter request, and following what the plug-in hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/meters.h"
#include "hostkit/parameters.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/host/loaded_plugin.h"

namespace {

class Meters : public LoadedPluginTest {
protected:
  // One block of `frames` with a quiet microphone; the meters read after it.
  std::vector<float> runBlock(const std::vector<hostkit::MeterInfo> &meters) {
    hostkit::ChannelBuffers in(2, kFrames);
    hostkit::ChannelBuffers out(2, kFrames);
    in.fill(0.1f);
    instance->process(in.pointers(), out.pointers(), kFrames);
    std::vector<float> values(meters.size() + 1, -1000.0f);
    EXPECT_TRUE(hostkit::readMeters(*instance, values.data(), static_cast<int>(meters.size())));
    EXPECT_EQ(values.back(), -1000.0f) << "nothing written past the meters";
    values.pop_back();
    return values;
  }
  static constexpr int kFrames = 256;
};

const hostkit::MeterInfo *find(const std::vector<hostkit::MeterInfo> &meters, const char *id) {
  const auto found = std::find_if(meters.begin(), meters.end(),
                                  [&](const hostkit::MeterInfo &m) { return m.id == id; });
  return found == meters.end() ? nullptr : &*found;
}

TEST_F(Meters, FollowTheCarrierOnTheBus) {
  const std::vector<hostkit::MeterInfo> meters = hostkit::describeMeters(*instance);
  const hostkit::MeterInfo *status = find(meters, "carrierstatus");
  const hostkit::MeterInfo *level = find(meters, "carrierlevel");
  ASSERT_NE(status, nullptr);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(status->name, "Carrier Status");
  EXPECT_EQ(level->unit, "dB");
  const size_t statusAt = static_cast<size_t>(status - meters.data());
  const size_t levelAt = static_cast<size_t>(level - meters.data());

  const audiolink::LinkSegmentHold hold;
  ASSERT_NE(hold.segment, nullptr);
  instance->start(48000.0, kFrames);
  std::vector<float> values = runBlock(meters);
  EXPECT_EQ(hostkit::meterText(*status, values[statusAt]), "Bus Empty");
  EXPECT_EQ(hostkit::meterText(*level, values[levelAt]), "-90.0 dB");

  // Levels refresh at most every 1024 frames: a few blocks of a carrier at half scale.
  std::vector<float> carrier(kFrames, 0.5f);
  for (int block = 0; block < 8; ++block) {
    audiolink::publishBlock(hold.segment, 1, {carrier.data(), carrier.data(), kFrames});
    values = runBlock(meters);
  }
  EXPECT_EQ(hostkit::meterText(*status, values[statusAt]), "Bus Live");
  EXPECT_NEAR(values[levelAt], -6.02f, 0.1f);
  for (size_t i = 0; i < meters.size(); ++i) {
    EXPECT_GE(values[i], meters[i].min) << meters[i].id;
    EXPECT_LE(values[i], meters[i].max) << meters[i].id;
  }
}

// A sender long at work reaches the end of the 32-bit publication numbers: every block is
// still published (numbered from 1 again, never 0) and heard, none silent at the wrap.
TEST_F(Meters, TheCarrierStaysLiveAcrossThePublicationNumbersWrap) {
  const std::vector<hostkit::MeterInfo> meters = hostkit::describeMeters(*instance);
  const hostkit::MeterInfo *status = find(meters, "carrierstatus");
  ASSERT_NE(status, nullptr);
  const size_t statusAt = static_cast<size_t>(status - meters.data());
  const audiolink::LinkSegmentHold hold;
  ASSERT_NE(hold.segment, nullptr);
  for (const uint32_t firstCount : {UINT32_MAX - 3, UINT32_MAX}) {
    SCOPED_TRACE(firstCount);
    // As a hostile or long-running sender leaves the header.
    std::atomic_ref<uint32_t>(hold.segment->buses[0].publishCount).store(firstCount);
    instance->start(48000.0, kFrames);
    const std::vector<float> carrier(kFrames, 0.5f);
    for (int block = 0; block < 8; ++block) {
      SCOPED_TRACE(block);
      EXPECT_NE(audiolink::publishBlock(hold.segment, 1, {carrier.data(), carrier.data(), kFrames}),
                0u);
      const std::vector<float> values = runBlock(meters);
      EXPECT_EQ(hostkit::meterText(*status, values[statusAt]), "Bus Live");
    }
    EXPECT_EQ(hold.segment->buses[0].publishCount, firstCount == UINT32_MAX ? 8u : 5u);
    instance->suspend();
  }
}

// The meters follow the parameters in the descriptor with objects of the same shape; no
// meter id may be taken for a parameter's.
TEST_F(Meters, AreNeverTakenForParameters) {
  const std::vector<hostkit::ParameterInfo> parameters = hostkit::describeParameters(*instance);
  ASSERT_GE(parameters.size(), 2u);
  EXPECT_EQ(parameters[0].id, "out");
  EXPECT_EQ(parameters[1].id, "bus");
  for (const hostkit::MeterInfo &meter : hostkit::describeMeters(*instance))
    EXPECT_EQ(instance->findParameter(meter.id), -1) << meter.id;
  EXPECT_EQ(instance->findParameter("bus"), 1);
}

TEST(MeterText, StatusTextNumberAndUnit) {
  hostkit::MeterInfo status;
  status.choices = {"Off", "On"};
  hostkit::MeterInfo level;
  level.unit = "dB";
  hostkit::MeterInfo count;
  count.integer = true;
  EXPECT_EQ(hostkit::meterText(status, 1.0f), "On");
  EXPECT_EQ(hostkit::meterText(status, 7.0f), "7.0") << "a value past the texts reads as a number";
  EXPECT_EQ(hostkit::meterText(level, -12.25f), "-12.2 dB");
  EXPECT_EQ(hostkit::meterText(count, 4093.0f), "4093");
}

} // namespace
