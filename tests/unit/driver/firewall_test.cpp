// SPDX-License-Identifier: MIT
// Nothing is thrown into the host: plug-in classes whose operations throw meet every
// entry point, which answers as for a failure and leaves the instance usable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/unit/driver/driven.h"

namespace {

using ::testing::ElementsAre;
using testing_support::Driven;
using testing_support::ThrowingPlugin;
using testing_support::ThrowPoint;

TEST(Firewall, ThrowingPrepareFailsTheSwitchOnAndTheBlock) {
  Driven<ThrowingPlugin<ThrowPoint::Prepare>> d;
  EXPECT_EQ(d.dispatch(vst::effMainsChanged, 0, 1), 0);
  EXPECT_FALSE(tov::PluginControl(d.plugin).prepared());
  hostkit::EventBlock events;
  events.addMidi(0, 0x90, 60, 1);
  d.send(events);
  d.out.fill(7.0f);
  d.process();
  EXPECT_FALSE(tov::PluginControl(d.plugin).prepared());
  EXPECT_EQ(d.out.channel(0)[0], 7.0f); // the block failed before anything was written
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 0); // and still consumed its MIDI input
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "prepare"));
}

TEST(Firewall, ThrowingRenderFailsOnlyItsBlock) {
  Driven<ThrowingPlugin<ThrowPoint::Render>> d;
  hostkit::EventBlock events;
  events.addMidi(0, 0x90, 60, 1);
  d.send(events);
  d.process();
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 0);
  d.process();
  ASSERT_EQ(d.plugin.renders.size(), 2u);
  EXPECT_EQ(d.plugin.renders[0].events.size(), 1u);
  EXPECT_TRUE(d.plugin.renders[1].events.empty());
}

TEST(Firewall, ThrowingRenderOnAnotherThread) {
  // The audio thread is not the host thread; its exception state is its own.
  Driven<ThrowingPlugin<ThrowPoint::Render>> d;
  std::thread audio([&d] {
    for (int block = 0; block < 3; ++block) d.process();
  });
  audio.join();
  EXPECT_EQ(d.plugin.renders.size(), 3u);
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

TEST(Firewall, ThrowingResetFailsTheSwitchOnButKeepsItsPreparation) {
  Driven<ThrowingPlugin<ThrowPoint::Reset>> d;
  EXPECT_EQ(d.dispatch(vst::effMainsChanged, 0, 1), 0);
  EXPECT_TRUE(tov::PluginControl(d.plugin).prepared());
  d.plugin.requestReset();
  d.process();
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested()); // taken once, not retried forever
  d.process();
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "reset", "reset", "render"));
}

TEST(Firewall, ThrowingParameterChangedKeepsTheStoredValue) {
  Driven<ThrowingPlugin<ThrowPoint::ParameterChanged>> d;
  d.instance->setParameter(testing_support::kDepth, 0.25f);
  EXPECT_EQ(d.instance->getParameter(testing_support::kDepth), 0.25f);
  char text[] = "On";
  EXPECT_EQ(d.dispatch(vst::effString2Parameter, testing_support::kHold, 0, text), 0);
  EXPECT_EQ(d.instance->getParameter(testing_support::kHold), 1.0f);
  EXPECT_EQ(d.dispatch(vst::effSetProgram, 0, testing_support::kThreeAndSeven), 0);
  EXPECT_EQ(d.dispatch(vst::effGetProgram), testing_support::kThreeAndSeven);
  // The instance still answers and processes afterwards.
  EXPECT_EQ(d.dispatch(vst::effGetVstVersion), 2400);
  d.process();
  EXPECT_EQ(d.plugin.renders.size(), 1u);
}

} // namespace
