// SPDX-License-Identifier: MIT
// Cobaltmouth's ten factory programs seen by a host: their names, the values each one
// sets (read back as display texts) and the notifications a selection sends.
#include <gtest/gtest.h>

#include <string>

#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"

namespace {

// Two tables give the expected results: kNames is indexed by program number, kDisplays by
// parameter index and then program number. The tests select programs through the dispatcher, then
// read back names, display texts and normalized values, or inspect the calls that the recording
// host collected. That record accumulates, so the fixture empties it after creating the instance,
// and tests that select twice empty it again before the selection they check.
constexpr int kParams = 21;
constexpr int kPrograms = 10;

// The position is the program number and also the column in kDisplays, so a reordered program has
// to move in both tables.
const char *const kNames[kPrograms] = {"Robot", "Daft Robot", "Choir", "Whisper",  "Mix Voice",
                                       "Giant", "Chipmunk",   "Alien", "Hold Pad", "Clear Talk"};

// What the host displays for every parameter (rows) after selecting each program (columns).
// clang-format off
const char *const kDisplays[kParams][kPrograms] = {
  //  Robot    Daft     Choir    Whisper  Mix      Giant    Chipmunk Alien    Hold Pad Clear
  {"0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "0.0"},   // out
  {"Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1", "Bus 1"}, // bus
  {"Sum",   "Sum",   "Sum",   "Sum",   "Sum",   "Sum",   "Sum",   "Sum",   "Sum",   "Sum"},   // mic
  {"12.0",  "14.0",  "12.0",  "12.0",  "12.0",  "12.0",  "12.0",  "12.0",  "12.0",  "12.0"},  // micgain
  {"16",    "16",    "16",    "12",    "16",    "12",    "12",    "8",     "16",    "16"},    // bands
  {"0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "-7.0",  "7.0",   "3.0",   "0.0",   "0.0"},   // formant
  {"Off",   "Off",   "Off",   "Off",   "Off",   "Off",   "Off",   "Off",   "Off",   "Off"},   // hold
  {"55",    "65",    "40",    "45",    "50",    "45",    "50",    "75",    "50",    "35"},    // focus
  {"3.0",   "2.0",   "8.0",   "3.0",   "4.0",   "5.0",   "3.0",   "2.0",   "10.0",  "3.0"},   // attack
  {"45",    "35",    "120",   "60",    "70",    "80",    "50",    "30",    "200",   "40"},    // release
  {"-60",   "-58",   "-62",   "-60",   "-60",   "-60",   "-60",   "-55",   "-60",   "-62"},   // gate
  {"45",    "55",    "30",    "70",    "50",    "40",    "45",    "30",    "30",    "65"},    // cons
  {"Synth", "Synth", "Synth", "Noise", "Mix",   "Synth", "Synth", "Synth", "Synth", "Synth"}, // source
  {"0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "2.0",   "0.0",   "0.0",   "0.0",   "1.0"},   // carrier
  {"0",     "0",     "0",     "0",     "10",    "0",     "0",     "0",     "0",     "12"},    // dry
  {"20",    "25",    "10",    "5",     "15",    "25",    "15",    "30",    "10",    "10"},    // drive
  {"100",   "60",    "100",   "100",   "100",   "100",   "100",   "100",   "100",   "100"},   // width
  {"0.0",   "0.0",   "0.0",   "0.0",   "0.0",   "3.0",   "-3.0",  "0.0",   "0.0",   "0.0"},   // low
  {"0.0",   "1.0",   "0.0",   "0.0",   "0.0",   "1.0",   "0.0",   "3.0",   "0.0",   "0.0"},   // lomid
  {"1.0",   "2.0",   "0.0",   "1.0",   "0.0",   "-2.0",  "2.0",   "3.0",   "0.0",   "2.0"},   // himid
  {"2.0",   "3.0",   "0.0",   "3.0",   "0.0",   "-4.0",  "4.0",   "-3.0",  "0.0",   "4.0"},   // high
};
// clang-format on

class Programs : public LoadedPluginTest {
protected:
  // A fatal assertion in the base SetUp only returns from that function, so the failure is checked
  // again here before going on. Clearing drops whatever the plug-in sent while it was being
  // created, which would otherwise upset the exact call counts below.
  void SetUp() override {
    LoadedPluginTest::SetUp();
    if (HasFatalFailure()) return;
    host.clear();
  }
  // The program number travels in the value argument; the index argument stays 0.
  void select(intptr_t program) { instance->dispatch(vst::effSetProgram, 0, program); }
};

TEST_F(Programs, TenNamedPrograms) {
  EXPECT_EQ(instance->effect()->numPrograms, kPrograms);
  for (int p = 0; p < kPrograms; ++p)
    EXPECT_EQ(instance->text(vst::effGetProgramNameIndexed, p), kNames[p]);
  // The prefilled text shows that a refused index, one past the last program or negative, returns
  // 0 and leaves the caller's buffer alone.
  char buffer[64] = "untouched";
  EXPECT_EQ(instance->dispatch(vst::effGetProgramNameIndexed, kPrograms, 0, buffer), 0);
  EXPECT_EQ(instance->dispatch(vst::effGetProgramNameIndexed, -1, 0, buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(Programs, ANewInstanceReportsProgramZeroButKeepsItsDefaults) {
  EXPECT_EQ(instance->dispatch(vst::effGetProgram), 0);
  EXPECT_EQ(instance->text(vst::effGetProgramName), "Robot");
  EXPECT_EQ(instance->parameterDisplay(7), "50"); // "Robot" would set focus 55
  // Drive is another value that tells the two apart: Robot would show 20.
  EXPECT_EQ(instance->parameterDisplay(15), "15");
}

TEST_F(Programs, EveryProgramSetsItsValues) {
  // Counting down makes the first selection leave the initially reported program 0, and tests
  // Robot last, when its values must replace those of another program.
  for (int p = kPrograms - 1; p >= 0; --p) {
    select(p);
    EXPECT_EQ(instance->dispatch(vst::effGetProgram), p);
    EXPECT_EQ(instance->text(vst::effGetProgramName), kNames[p]);
    for (int i = 0; i < kParams; ++i)
      EXPECT_EQ(instance->parameterDisplay(i), kDisplays[i][p]) << kNames[p] << " parameter " << i;
  }
}

TEST_F(Programs, StoredNormalizedValues) {
  select(8); // Hold Pad
  // Attack at 10.0 and release at 200 are compared as four-decimal roundings, hence the tolerance.
  EXPECT_NEAR(instance->getParameter(8), 0.5654f, 1e-4f);
  EXPECT_NEAR(instance->getParameter(9), 0.7268f, 1e-4f);
  select(5); // Giant
  EXPECT_NEAR(instance->getParameter(5), 0.2083f, 1e-4f);
  // One half is exact in binary, so the 12-band setting can be compared without a tolerance.
  EXPECT_EQ(instance->getParameter(4), 0.5f);
}

TEST_F(Programs, ASelectionAutomatesEachChangedParameterThenUpdatesTheDisplay) {
  select(5); // Giant, from the defaults
  // Indices whose value in Giant differs from the default, in the ascending order the calls must
  // follow. Focus (7) goes from 50 to 45 and is listed; gate (10) is absent, so it must send
  // nothing.
  const std::vector<int32_t> changed = {4, 5, 7, 8, 9, 11, 13, 15, 17, 18, 19, 20};
  // Twelve automation calls plus one display update make 13. The assertion is fatal because the
  // loop indexes the recorded calls.
  ASSERT_EQ(host.calls.size(), changed.size() + 1);
  for (size_t k = 0; k < changed.size(); ++k) {
    const hostkit::HostCall &call = host.calls[k];
    EXPECT_EQ(call.opcode, vst::audioMasterAutomate);
    EXPECT_EQ(call.index, changed[k]);
    EXPECT_EQ(call.value, 0);
    // The host must receive the same normalized value that the parameter reads back after the
    // selection, exactly.
    EXPECT_EQ(call.opt, instance->getParameter(call.index));
    EXPECT_TRUE(call.hadEffect);
  }
  EXPECT_EQ(host.calls.back().opcode, vst::audioMasterUpdateDisplay);
  EXPECT_EQ(host.calls.back().index, 0);
  EXPECT_EQ(host.calls.back().opt, 0.0f);
}

TEST_F(Programs, SelectingTheSameProgramAgainOnlyUpdatesTheDisplay) {
  select(3);
  // Forgets the calls of the first selection, so only the repeated one is counted.
  host.clear();
  select(3);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].opcode, vst::audioMasterUpdateDisplay);
}

TEST_F(Programs, InvalidSelectionsChangeAndSendNothing) {
  select(2);
  host.clear();
  // The numbers just below and just past the valid range 0 to 9, and one far outside.
  for (intptr_t program : {-1, kPrograms, 4000}) select(program);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(instance->dispatch(vst::effGetProgram), 2);
  // Choir's release time is still in place.
  EXPECT_EQ(instance->parameterDisplay(9), "120");
}

TEST_F(Programs, WithoutAHostCallbackProgramsStillApply) {
  // A second instance from the same library, created with no host, so a selection has nobody to
  // notify; Chipmunk's formant shift must still arrive.
  auto silent = hostkit::Instance::create(library, nullptr);
  ASSERT_TRUE(silent);
  silent->dispatch(vst::effSetProgram, 0, 6);
  EXPECT_EQ(silent->parameterDisplay(5), "7.0");
}

} // namespace
