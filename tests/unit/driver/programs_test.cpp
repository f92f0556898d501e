// SPDX-License-Identifier: MIT
// Selecting programs: the values written, the host notifications, the reset request and
// the lock bits that hold parameters back while MPE switches are on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/driver/driven.h"

namespace {

using ::testing::ElementsAre;
using testing_support::Driven;
using testing_support::MpePlugin;
namespace ts = testing_support;

// Keeps the order of the calls, so a comparison with ElementsAre checks both which parameters were
// announced and in what sequence.
std::vector<int32_t> automatedIndices(const hostkit::RecordingHost &host) {
  std::vector<int32_t> result;
  for (const hostkit::HostCall &call : host.callsWith(vst::audioMasterAutomate))
    result.push_back(call.index);
  return result;
}

// Driven clears the host's record but not the plug-in's, so the empty changes list also covers
// construction: the defaults are in place without any change being reported.
TEST(Programs, ANewInstanceIsAtProgramZeroWithItsDefaults) {
  Driven<> d;
  EXPECT_EQ(d.dispatch(vst::effGetProgram), 0);
  EXPECT_EQ(d.instance->effect()->numPrograms, ts::kProbeProgramCount);
  EXPECT_NEAR(d.instance->getParameter(ts::kLevel), 24.0f / 36.0f, 1e-6f);
  EXPECT_TRUE(d.plugin.changes.empty());
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested());
}

TEST(Programs, ChangedParametersAreAutomatedInOrderThenTheDisplayUpdatedOnce) {
  Driven<> d;
  d.dispatch(vst::effSetProgram, 0, ts::kThreeAndSeven);
  EXPECT_EQ(d.dispatch(vst::effGetProgram), ts::kThreeAndSeven);
  // Two parameters differ from the defaults in this program, which gives two automation calls plus
  // one display update; parameters that keep their value are not announced.
  ASSERT_EQ(d.host.calls.size(), 3u);
  EXPECT_EQ(d.host.calls[0].opcode, vst::audioMasterAutomate);
  EXPECT_EQ(d.host.calls[0].index, ts::kRelease);
  EXPECT_NEAR(d.host.calls[0].opt, 0.72685f, 1e-5f); // ln 40 / ln 160
  // Compared exactly, unlike the line above: the host must be told the very value that
  // getParameter returns.
  EXPECT_EQ(d.host.calls[0].opt, d.instance->getParameter(ts::kRelease));
  EXPECT_EQ(d.host.calls[1].opcode, vst::audioMasterAutomate);
  EXPECT_EQ(d.host.calls[1].index, ts::kMix);
  EXPECT_EQ(d.host.calls[1].opt, 0.25f);
  for (const hostkit::HostCall &call : d.host.calls) {
    EXPECT_TRUE(call.hadEffect);
    if (call.opcode == vst::audioMasterAutomate) {
      EXPECT_EQ(call.value, 0);
    }
  }
  const hostkit::HostCall &update = d.host.calls[2];
  EXPECT_EQ(update.opcode, vst::audioMasterUpdateDisplay);
  EXPECT_EQ(update.index, 0);
  EXPECT_EQ(update.value, 0);
  EXPECT_EQ(update.opt, 0.0f);
  EXPECT_TRUE(tov::PluginControl(d.plugin).resetRequested());
}

// The program's values equal those of a new instance, so no parameter is automated, yet each one
// is written in index order, the display is updated and a reset is requested. The recorded value
// is the plain one, not the normalized one.
TEST(Programs, EveryParameterIsWrittenEvenWhenNothingChanges) {
  Driven<> d;
  d.dispatch(vst::effSetProgram, 0, ts::kInit);
  EXPECT_TRUE(automatedIndices(d.host).empty());
  EXPECT_EQ(d.host.callsWith(vst::audioMasterUpdateDisplay).size(), 1u);
  EXPECT_TRUE(tov::PluginControl(d.plugin).resetRequested());
  ASSERT_EQ(d.plugin.changes.size(), static_cast<size_t>(ts::kProbeParamCount));
  for (int i = 0; i < ts::kProbeParamCount; ++i) {
    EXPECT_EQ(d.plugin.changes[static_cast<size_t>(i)].first, i);
    EXPECT_EQ(d.plugin.changes[static_cast<size_t>(i)].second, d.plugin.plainValue(i));
  }
}

// Mix goes from the program's 0.25 to 0.9 by hand. Selecting the same program must bring it back,
// so there can be no early return for an unchanged index; Mix alone is announced because it alone
// differs.
TEST(Programs, SelectingTheCurrentProgramAgainAppliesItAgain) {
  Driven<> d;
  d.dispatch(vst::effSetProgram, 0, ts::kThreeAndSeven);
  d.instance->setParameter(ts::kMix, 0.9f);
  d.host.clear();
  d.dispatch(vst::effSetProgram, 0, ts::kThreeAndSeven);
  EXPECT_THAT(automatedIndices(d.host), ElementsAre(ts::kMix));
  EXPECT_EQ(d.instance->getParameter(ts::kMix), 0.25f);
}

TEST(Programs, InvalidIndicesChangeAndSendNothing) {
  Driven<> d;
  // Starts away from program zero, so that an invalid index falling back to zero would show in
  // effGetProgram.
  d.dispatch(vst::effSetProgram, 0, ts::kModeRight);
  d.host.clear();
  d.plugin.changes.clear();
  // The valid selection above left a reset request behind, which would make the last check fail.
  tov::PluginControl(d.plugin).clearResetRequest();
  // With 64-bit intptr_t this is 2^32, so wide - 1 is 0xFFFFFFFF, a large positive number whose
  // low 32 bits read as -1. With 32 bits it is 0, and wide - 1 is simply -1.
  const intptr_t wide = static_cast<intptr_t>(sizeof(intptr_t) == 8 ? (int64_t{1} << 32) : 0);
  for (intptr_t index :
       {intptr_t{-1}, intptr_t{ts::kProbeProgramCount}, intptr_t{1000}, wide - 1}) {
    EXPECT_EQ(d.dispatch(vst::effSetProgram, 0, index), 0);
  }
  EXPECT_EQ(d.dispatch(vst::effGetProgram), ts::kModeRight);
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_TRUE(d.plugin.changes.empty());
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested());
}

TEST(Programs, TheValueIsTakenAsA32BitIndex) {
  Driven<> d;
  const intptr_t wide = static_cast<intptr_t>(sizeof(intptr_t) == 8 ? (int64_t{1} << 32) : 0);
  // With 64-bit intptr_t, bit 32 is set above a valid index. The selection still succeeds because
  // the upper half is dropped before the range check; a check on the full value would reject it.
  d.dispatch(vst::effSetProgram, 0, wide | ts::kModeRight);
  EXPECT_EQ(d.dispatch(vst::effGetProgram), ts::kModeRight);
}

// Programs store plain values, while getParameter returns normalized ones. Selecting must convert
// by the kind of each parameter: the choice shown as "Right" lands on 0.5, and a release shown as
// "200" lands on about 0.727.
TEST(Programs, PlainValuesAreMappedByEachParametersKind) {
  Driven<> d;
  d.dispatch(vst::effSetProgram, 0, ts::kModeRight);
  EXPECT_EQ(d.instance->getParameter(ts::kMode), 0.5f);
  EXPECT_EQ(d.instance->text(vst::effGetParamDisplay, ts::kMode), "Right");
  d.dispatch(vst::effSetProgram, 0, ts::kThreeAndSeven);
  EXPECT_NEAR(d.instance->getParameter(ts::kRelease), 0.72685f, 1e-5f);
  EXPECT_EQ(d.instance->text(vst::effGetParamDisplay, ts::kRelease), "200");
}

// This program has values for two parameters only. Those without a value are neither written nor
// set to a default, so Mix keeps the 0.3 set by hand, while the display update and the reset
// request still happen as for a full program.
TEST(Programs, AShortProgramLeavesTheRestAlone) {
  Driven<> d;
  d.instance->setParameter(ts::kMix, 0.3f);
  d.host.clear();
  d.plugin.changes.clear();
  d.dispatch(vst::effSetProgram, 0, ts::kShort);
  EXPECT_THAT(automatedIndices(d.host), ElementsAre(ts::kLevel, ts::kMode));
  EXPECT_EQ(d.plugin.changes.size(), 2u);
  EXPECT_EQ(d.instance->getParameter(ts::kMix), 0.3f);
  EXPECT_EQ(d.instance->getParameter(ts::kMode), 1.0f);
  EXPECT_EQ(d.host.callsWith(vst::audioMasterUpdateDisplay).size(), 1u);
  EXPECT_TRUE(tov::PluginControl(d.plugin).resetRequested());
}

// The number of writes is capped by the parameter count, so surplus values reach no parameter and
// cause no further display update.
TEST(Programs, ValuesBeyondTheParameterCountAreIgnored) {
  Driven<> d;
  d.dispatch(vst::effSetProgram, 0, ts::kExtraValues);
  EXPECT_EQ(d.plugin.changes.size(), static_cast<size_t>(ts::kProbeParamCount));
  EXPECT_EQ(d.host.callsWith(vst::audioMasterUpdateDisplay).size(), 1u);
}

TEST(Programs, WithoutAHostCallbackNothingIsSentAndTheRestHappens) {
  Driven<> d(false);
  d.dispatch(vst::effSetProgram, 0, ts::kThreeAndSeven);
  EXPECT_EQ(d.instance->getParameter(ts::kMix), 0.25f);
  EXPECT_TRUE(tov::PluginControl(d.plugin).resetRequested());
  EXPECT_TRUE(d.host.calls.empty());
}

// Index 0 is valid wherever a program exists; here it is out of range like any other, so not even
// the display update or the reset request happens.
TEST(Programs, AClassWithoutProgramsIgnoresSelection) {
  Driven<ts::NoProgramPlugin> d;
  d.dispatch(vst::effSetProgram, 0, 0);
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_TRUE(d.plugin.changes.empty());
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested());
}

TEST(Programs, AddingMovesTheValuesInAndAppliesNothing) {
  ts::RecordingPlugin plugin;
  plugin.addParameter(ts::floatParam("a", 0.0f, 1.0f, 0.5f));
  std::vector<float> values = {0.1f};
  // Moving a vector hands over its buffer, so finding the same address in the stored program
  // proves that the values were not copied on the way.
  const float *storage = values.data();
  plugin.addProgram("One", std::move(values));
  ASSERT_EQ(plugin.programCount(), 1u);
  EXPECT_EQ(plugin.program(0).values.data(), storage);
  EXPECT_EQ(plugin.program(0).name, "One");
  EXPECT_THAT(plugin.program(0).values, ElementsAre(0.1f));
  EXPECT_EQ(plugin.currentProgram(), 0);
  // Program 0 counts as current although its 0.1 was not applied: the parameter keeps its default
  // until a program is selected.
  EXPECT_EQ(plugin.normalizedValue(0), 0.5f);
  EXPECT_TRUE(plugin.changes.empty());
}

// Starts an MPE instance away from program values, with the two switches as given.
std::unique_ptr<Driven<MpePlugin>> mpeInstance(bool mpeSwitch, bool lockSwitch,
                                               bool enabledRole = true) {
  // Kept on the heap because the instance was created with the address of the host member inside
  // this object, which must stay put when the result is returned.
  auto d = std::make_unique<Driven<MpePlugin>>();
  if (!enabledRole) {
    tov::MpeRoles roles = d->plugin.mpeRoles();
    // Removes the enable role alone; the two switches keep their roles and can still be turned on.
    roles.mpeEnabledParam = -1;
    d->plugin.setMpeRoles(roles);
  }
  d->instance->setParameter(MpePlugin::kMpeSwitch, mpeSwitch ? 1.0f : 0.0f);
  d->instance->setParameter(MpePlugin::kLock, lockSwitch ? 1.0f : 0.0f);
  // The value 0.9 marks a parameter as untouched: the callers select a program with other values,
  // so finding 0.9 afterwards means the parameter was held back.
  for (int i : {ts::kDepth, ts::kTone, ts::kMix, ts::kLevel}) d->instance->setParameter(i, 0.9f);
  d->host.clear();
  return d;
}

// The MPE switch contributes 1 to the mask and the lock switch 2. A parameter is held when its own
// bits share one with the mask: Depth has 1, Tone 2, Mix both and Level none. With mask 1, Depth
// and Mix stay while Tone is written; with mask 2, Tone and Mix stay.
TEST(Programs, LockBitsHoldParametersBackWhileTheirSwitchIsOn) {
  struct Case {
    bool mpeSwitch, lockSwitch, enabledRole;
    uint8_t mask;
    bool depthHeld, toneHeld, mixHeld;
  };
  const Case cases[] = {
      {false, false, true, 0, false, false, false}, {true, false, true, 1, true, false, true},
      {false, true, true, 2, false, true, true},    {true, true, true, 3, true, true, true},
      {true, true, false, 0, false, false, false}, // no enable role: the bits are ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mpeSwitch << c.lockSwitch << c.enabledRole);
    auto d = mpeInstance(c.mpeSwitch, c.lockSwitch, c.enabledRole);
    EXPECT_EQ(d->plugin.lockMask(), c.mask);
    d->dispatch(vst::effSetProgram, 0, ts::kInit);
    EXPECT_EQ(d->instance->getParameter(ts::kDepth) == 0.9f, c.depthHeld);
    EXPECT_EQ(d->instance->getParameter(ts::kTone) == 0.9f, c.toneHeld);
    EXPECT_EQ(d->instance->getParameter(ts::kMix) == 0.9f, c.mixHeld);
    EXPECT_NE(d->instance->getParameter(ts::kLevel), 0.9f); // never locked
    // Host notifications must agree with the same mask: a held parameter may not be announced
    // either.
    for (int32_t index : automatedIndices(d->host)) {
      EXPECT_FALSE(d->plugin.isLocked(index, c.mask)) << index;
    }
  }
}

TEST(Programs, LockedParametersGetNoWriteAndNoNotification) {
  auto d = mpeInstance(true, false);
  // The helper moved Depth and Mix through setParameter, so entries from that must go before the
  // loop can judge what the program wrote.
  d->plugin.changes.clear();
  d->dispatch(vst::effSetProgram, 0, ts::kInit);
  for (const auto &[index, plain] : d->plugin.changes) {
    EXPECT_NE(index, ts::kDepth);
    EXPECT_NE(index, ts::kMix);
  }
  EXPECT_THAT(automatedIndices(d->host), ElementsAre(ts::kLevel, ts::kTone));
}

// The answer is whether the parameter's bits and the mask overlap. Mix carries both bits and so is
// locked by mask 2 alone, while Depth needs mask 1. A negative index is answered with false, not
// looked up.
TEST(Programs, IsLockedChecksMaskAndListLength) {
  MpePlugin plugin;
  EXPECT_FALSE(plugin.isLocked(ts::kDepth, 0));
  EXPECT_TRUE(plugin.isLocked(ts::kDepth, 1));
  EXPECT_FALSE(plugin.isLocked(ts::kDepth, 2));
  EXPECT_TRUE(plugin.isLocked(ts::kMix, 2));
  EXPECT_FALSE(plugin.isLocked(ts::kLevel, 3));
  EXPECT_FALSE(plugin.isLocked(MpePlugin::kLock, 3)); // beyond the list: no bits
  EXPECT_FALSE(plugin.isLocked(-1, 3));
}

TEST(Programs, ARoleOutsideTheParametersCountsAsOff) {
  MpePlugin plugin;
  plugin.writeNormalized(MpePlugin::kMpeSwitch, 1.0f);
  tov::MpeRoles roles = plugin.mpeRoles();
  // Far past the last parameter, so this role adds nothing to the mask, while the MPE switch still
  // supplies its 1.
  roles.lockSwitchParam = 500;
  plugin.setMpeRoles(roles);
  EXPECT_EQ(plugin.lockMask(), 1);
  // The switch parameter itself is still at 1.0; without a valid role pointing to it, it no longer
  // counts and the mask drops to 0.
  roles.mpeSwitchParam = -1;
  plugin.setMpeRoles(roles);
  EXPECT_EQ(plugin.lockMask(), 0);
}

// The switch parameter comes before the parameter it locks, and each program sets the
// switch: the lock mask must be the one the switch held before the program was applied.
class SwitchFirstPlugin : public ts::RecordingPlugin {
public:
  // Must follow the order of the addParameter calls below, since parameters are addressed by
  // position; the lock bits and program values are listed in that order too.
  enum Param : int { kSwitch, kEnabled, kZone, kChannels, kBend, kLock, kHeld };
  enum Program : int { kSwitchOff, kSwitchOn };
  SwitchFirstPlugin() {
    addParameter(boolParam("mpeswitch"));
    addParameter(boolParam("mpe"));
    addParameter(ts::floatParam("zone", 0.0f, 1.0f, 0.0f));
    addParameter(ts::floatParam("channels", 1.0f, 15.0f, 15.0f));
    addParameter(ts::floatParam("bend", 0.0f, 96.0f, 48.0f));
    addParameter(boolParam("lock"));
    addParameter(ts::floatParam("held", 0.0f, 1.0f, 0.25f));
    setMpeRoles({kSwitch, kEnabled, kZone, kChannels, kBend, kLock});
    // Only the last parameter, kHeld, has a bit, and it is the one tied to the MPE switch.
    setLockBits({0, 0, 0, 0, 0, 0, 1});
    addProgram("Switch Off", {0.0f, 1.0f, 0.0f, 15.0f, 48.0f, 0.0f, 0.75f});
    addProgram("Switch On", {1.0f, 1.0f, 0.0f, 15.0f, 48.0f, 0.0f, 0.5f});
  }

private:
  static tov::ParamSpec boolParam(const char *id) {
    tov::ParamSpec spec = ts::floatParam(id, 0.0f, 1.0f, 0.0f);
    spec.kind = tov::ParamKind::Bool;
    return spec;
  }
};

// The first program turns the switch off at index 0, before kHeld at index 6 is reached. A mask
// worked out during the loop would already be 0 and let 0.75 through; the one taken beforehand is
// 1 and keeps the default 0.25. In the second selection the mask starts at 0, so 0.5 is written
// although the same program turns the switch on.
TEST(Programs, TheLockMaskIsTakenBeforeTheProgramChangesTheSwitch) {
  SwitchFirstPlugin plugin;
  plugin.writeNormalized(SwitchFirstPlugin::kSwitch, 1.0f);
  plugin.setProgram(SwitchFirstPlugin::kSwitchOff);
  EXPECT_EQ(plugin.plainValue(SwitchFirstPlugin::kSwitch), 0.0f);
  EXPECT_EQ(plugin.plainValue(SwitchFirstPlugin::kHeld), 0.25f); // held by the switch it had
  plugin.setProgram(SwitchFirstPlugin::kSwitchOn);
  EXPECT_EQ(plugin.plainValue(SwitchFirstPlugin::kSwitch), 1.0f);
  EXPECT_EQ(plugin.plainValue(SwitchFirstPlugin::kHeld), 0.5f); // the switch was off before
}

} // namespace
