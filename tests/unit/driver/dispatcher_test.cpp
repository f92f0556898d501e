// SPDX-License-Identifier: MIT
// The dispatcher's opcodes through small plug-in classes: index and pointer checks, text
// limits, pin and parameter properties, capabilities, routing and the instance's life.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/driver/driven.h"

namespace {

using ::testing::ElementsAre;
using testing_support::Driven;
using testing_support::LongTextPlugin;
using testing_support::ProbePlugin;

// A host buffer prefilled with 'x', so every byte the plug-in writes is visible.
struct TextBuffer {
  TextBuffer() { std::memset(bytes, 'x', sizeof bytes); }
  // strnlen stops at the end of the array, so a buffer that never received a NUL reads as 256
  // characters instead of running past it.
  std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
  // Bytes written: everything up to and including the NUL; what follows must stay 'x'.
  bool untouchedFrom(size_t at) const {
    // An offset of 256 or more leaves nothing to check and counts as untouched.
    for (size_t i = at; i < sizeof bytes; ++i)
      if (bytes[i] != 'x') return false;
    return true;
  }
  bool untouched() const { return untouchedFrom(0); }
  char bytes[256];
};

// Every opcode that is not the dispatcher's, in and around the range 0 to 79.
std::vector<int32_t> unlistedOpcodes() {
  // Keep this list in step with the dispatcher: an opcode that gains an answer or a side effect
  // but is not entered here is still returned below, and the test of unlisted opcodes then fails.
  const std::vector<int32_t> listed = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 23,
                                       24, 25, 26, 27, 29, 33, 34, 35, 45, 47, 48,
                                       49, 50, 51, 52, 56, 58, 77, 78, 79};
  // These values lie outside the table, on both sides of it and far away, so a missing bounds
  // check shows up as well as a missing case. With the 49 gaps inside 0 to 79 the result has 56
  // entries.
  std::vector<int32_t> result = {-1000, -2, -1, 80, 81, 100, 1 << 20};
  for (int32_t op = 0; op <= 79; ++op)
    if (std::find(listed.begin(), listed.end(), op) == listed.end()) result.push_back(op);
  return result;
}

TEST(Dispatcher, ARecordWithoutAnInstanceAnswersZeroToEverything) {
  vst::AEffect orphan{};
  Driven<> d;
  // Copying the live record supplies a real dispatcher function pointer. Only the copy loses its
  // object, so the record that d depends on stays intact.
  orphan = *d.instance->effect();
  orphan.object = nullptr;
  // The range covers served and unserved opcodes alike: the missing object has to be noticed
  // before any opcode is looked at. A valid buffer is passed so that a text request would leave a
  // trace.
  for (int32_t op = -3; op <= 100; ++op) {
    TextBuffer buffer;
    EXPECT_EQ(orphan.dispatcher(&orphan, op, 0, 0, buffer.bytes, 0.0f), 0) << op;
    EXPECT_TRUE(buffer.untouched()) << op;
  }
  // A null record is a separate case from a record with a null object: here even reading the
  // object field would be a null dereference.
  EXPECT_EQ(orphan.dispatcher(nullptr, vst::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_TRUE(d.host.calls.empty());
}

TEST(Dispatcher, UnlistedOpcodesAnswerZeroAndChangeNothing) {
  Driven<> d;
  // Processing first brings the plug-in into the prepared state, which the check after the loop
  // needs: an unlisted opcode that unprepared it would otherwise go unnoticed. The logs are then
  // cleared so that whatever they hold later comes from the loop.
  d.process();
  d.plugin.calls.clear();
  d.host.clear();
  const float before = d.instance->getParameter(testing_support::kDepth);
  for (int32_t op : unlistedOpcodes()) {
    TextBuffer buffer;
    // Index, value, pointer and float are all non-zero, so a misrouted opcode has something to act
    // on. If one landed on program selection, for example, value 1 would move the current program
    // away from 0.
    EXPECT_EQ(d.dispatch(op, 1, 1, buffer.bytes, 1.0f), 0) << op;
    EXPECT_TRUE(buffer.untouched()) << op;
  }
  EXPECT_TRUE(d.plugin.calls.empty());
  EXPECT_TRUE(d.plugin.changes.empty());
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_TRUE(tov::PluginControl(d.plugin).prepared());
  EXPECT_EQ(d.plugin.currentProgram(), 0);
  EXPECT_EQ(d.instance->getParameter(testing_support::kDepth), before);
}

TEST(Dispatcher, FixedAnswers) {
  Driven<> d;
  // The identity is changed after the instance exists, so an answer of 77 shows that the tail size
  // is looked up when asked for, not fixed at construction.
  tov::PluginIdentity identity = d.plugin.identity();
  identity.tailSize = 77;
  d.plugin.setIdentity(identity);
  EXPECT_EQ(d.dispatch(vst::effGetVstVersion), 2400);
  EXPECT_EQ(d.dispatch(vst::effGetVendorVersion), 7);
  EXPECT_EQ(d.dispatch(vst::effGetTailSize), 77);
  // The requested precision travels in the value. Only 0 is accepted; 1 and -1 are both refused,
  // so the test is for equality with 0 and not for a sign or a low bit.
  EXPECT_EQ(d.dispatch(vst::effSetProcessPrecision, 0, 0), 1);
  EXPECT_EQ(d.dispatch(vst::effSetProcessPrecision, 0, 1), 0);
  EXPECT_EQ(d.dispatch(vst::effSetProcessPrecision, 0, -1), 0);
  EXPECT_EQ(d.dispatch(vst::effGetPlugCategory), 1);
  EXPECT_EQ(d.dispatch(vst::effGetNumMidiInputChannels), 0);
  EXPECT_EQ(d.dispatch(vst::effGetNumMidiOutputChannels), 0);
  EXPECT_EQ(d.dispatch(vst::effProcessEvents), 1);
}

TEST(Dispatcher, MidiAndCategoryFollowTheClass) {
  Driven<testing_support::InstrumentPlugin> instrument;
  EXPECT_EQ(instrument.dispatch(vst::effGetPlugCategory), 2);
  EXPECT_EQ(instrument.dispatch(vst::effGetNumMidiInputChannels), 16);
  EXPECT_EQ(instrument.dispatch(vst::effGetNumMidiOutputChannels), 0);
  // The whole field is compared, so an extra flag fails the test just as a missing one does.
  EXPECT_EQ(instrument.instance->effect()->flags, 0x130);
  Driven<testing_support::MidiEffectPlugin> midiEffect;
  // Taking MIDI input does not change the category: this class has 16 input channels like the
  // instrument, yet answers 1 like a plain effect.
  EXPECT_EQ(midiEffect.dispatch(vst::effGetPlugCategory), 1);
  EXPECT_EQ(midiEffect.dispatch(vst::effGetNumMidiInputChannels), 16);
  EXPECT_EQ(midiEffect.dispatch(vst::effGetNumMidiOutputChannels), 0);
  Driven<testing_support::MidiSenderPlugin> sender;
  EXPECT_EQ(sender.dispatch(vst::effGetNumMidiInputChannels), 0);
  EXPECT_EQ(sender.dispatch(vst::effGetNumMidiOutputChannels), 16);
}

// Each query builds a new instance of T, so no answer can depend on an earlier one. The text is
// copied because dispatch takes a writable pointer, and the copy lives until the call has
// returned.
template <class T> intptr_t canDo(const char *text) {
  Driven<T> d;
  std::string copy = text;
  return d.dispatch(vst::effCanDo, 0, 0, copy.data());
}

TEST(Dispatcher, CapabilitiesByClass) {
  using namespace testing_support;
  struct Row {
    const char *text;
    // One expected answer per class. By the VST convention 1 means yes, -1 means no and 0 means
    // the text is not known, so -1 and 0 must not be swapped.
    intptr_t effect, instrument, midiEffect, sender, mpe;
  };
  // The near misses fix how texts are matched: "Bypass" differs from "bypass" only in case and
  // "receiveVstEvents " only by a trailing space, and both answer 0, so there is no case folding
  // or trimming. The mpe column also shows that knowing "MPE" does not imply receiving events.
  const Row rows[] = {
      {"receiveVstEvents", -1, 1, 1, -1, -1}, {"receiveVstMidiEvent", -1, 1, 1, -1, -1},
      {"sendVstEvents", -1, -1, -1, 1, -1},   {"sendVstMidiEvent", -1, -1, -1, 1, -1},
      {"receiveVstTimeInfo", 1, 1, 1, 1, 1},  {"MPE", 0, 0, 0, 0, 1},
      {"tovMPESettings", 0, 0, 0, 0, 1},      {"bypass", -1, -1, -1, -1, -1},
      {"offline", -1, -1, -1, -1, -1},        {"Bypass", 0, 0, 0, 0, 0},
      {"receiveVstEvents ", 0, 0, 0, 0, 0},   {"", 0, 0, 0, 0, 0},
      {"midiProgramNames", 0, 0, 0, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(canDo<ProbePlugin>(row.text), row.effect);
    EXPECT_EQ(canDo<InstrumentPlugin>(row.text), row.instrument);
    EXPECT_EQ(canDo<MidiEffectPlugin>(row.text), row.midiEffect);
    EXPECT_EQ(canDo<MidiSenderPlugin>(row.text), row.sender);
    EXPECT_EQ(canDo<MpePlugin>(row.text), row.mpe);
  }
  Driven<> d;
  // A null text gets the same answer as an unknown one.
  EXPECT_EQ(d.dispatch(vst::effCanDo, 0, 0, nullptr), 0);
}

TEST(Dispatcher, TextsAreCutToTheirLimitAndTerminated) {
  Driven<LongTextPlugin> d;
  struct Case {
    int32_t opcode;
    int32_t index;
    const char *source;
    // Counted in characters without the NUL: a limit of 32 means text in bytes 0 to 31, the NUL in
    // byte 32 and untouched bytes from 33 on.
    size_t limit;
  };
  // The limit belongs to the opcode and not to the text: kName is cut at 32 as the effect name but
  // at 64 as the product string.
  const Case cases[] = {
      {vst::effGetEffectName, 0, LongTextPlugin::kName, 32},
      {vst::effGetVendorString, 0, LongTextPlugin::kVendor, 64},
      {vst::effGetProductString, 0, LongTextPlugin::kName, 64},
      {vst::effGetParamName, testing_support::kLevel, LongTextPlugin::kLong, 31},
      {vst::effGetParamLabel, testing_support::kLevel, LongTextPlugin::kLong, 31},
      {vst::effGetParamDisplay, testing_support::kLevel, LongTextPlugin::kLong, 31},
      {vst::effGetProgramNameIndexed, testing_support::kLongName, "A program name of thirty chars",
       24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.opcode);
    TextBuffer buffer;
    d.dispatch(c.opcode, c.index, 0, buffer.bytes);
    // substr leaves a shorter source whole, so the end of the written area is worked out from the
    // expected text and not from the limit.
    const std::string expected = std::string(c.source).substr(0, c.limit);
    EXPECT_EQ(buffer.text(), expected);
    EXPECT_TRUE(buffer.untouchedFrom(expected.size() + 1));
  }
  // The opcode for the current program's name takes no index, so the long-named program has to be
  // selected first. Its 30 characters are cut to 24, the NUL lands in byte 24 and the check starts
  // at byte 25.
  d.dispatch(vst::effSetProgram, 0, testing_support::kLongName);
  TextBuffer current;
  d.dispatch(vst::effGetProgramName, 0, 0, current.bytes);
  EXPECT_EQ(current.text(), "A program name of thirty");
  EXPECT_TRUE(current.untouchedFrom(25));
}

TEST(Dispatcher, ShortTextsAreCopiedWhole) {
  Driven<> d;
  EXPECT_EQ(d.instance->text(vst::effGetEffectName), "Probe");
  EXPECT_EQ(d.instance->text(vst::effGetVendorString), "Tests");
  EXPECT_EQ(d.instance->text(vst::effGetProductString), "Probe");
  EXPECT_EQ(d.instance->text(vst::effGetParamName, testing_support::kLevel), "Level");
  EXPECT_EQ(d.instance->text(vst::effGetParamLabel, testing_support::kLevel), "dB");
  // A parameter without a unit yields an empty string, so the terminator is still written.
  EXPECT_EQ(d.instance->text(vst::effGetParamLabel, testing_support::kMode), "");
  EXPECT_EQ(d.instance->text(vst::effGetParamDisplay, testing_support::kRelease), "60");
  EXPECT_EQ(d.instance->text(vst::effGetParamDisplay, testing_support::kMode), "Left");
  EXPECT_EQ(d.instance->text(vst::effGetProgramNameIndexed, 1), "Three and Seven");
  EXPECT_EQ(d.instance->text(vst::effGetProgramName), "Init");
}

TEST(Dispatcher, NullPointersWriteNothing) {
  Driven<> d;
  struct Case {
    int32_t opcode;
    intptr_t expected;
  };
  // Two groups: the requests expected to give 0 refuse a null pointer, while those expected to
  // give 1 still report success and merely skip the work. A host may see 1 here without any text
  // having been delivered.
  const Case cases[] = {{vst::effGetProgramName, 0},
                        {vst::effGetParamLabel, 0},
                        {vst::effGetParamDisplay, 0},
                        {vst::effGetParamName, 0},
                        {vst::effGetChunk, 0},
                        {vst::effString2Parameter, 0},
                        {vst::effGetInputProperties, 0},
                        {vst::effGetOutputProperties, 0},
                        {vst::effCanDo, 0},
                        {vst::effGetParameterProperties, 0},
                        {vst::effGetProgramNameIndexed, 1},
                        {vst::effGetEffectName, 1},
                        {vst::effGetVendorString, 1},
                        {vst::effGetProductString, 1},
                        {vst::effProcessEvents, 1}};
  // Index 0 is valid for the indexed requests, so a refusal can only come from the pointer.
  for (const Case &c : cases)
    EXPECT_EQ(d.dispatch(c.opcode, 0, 0, nullptr), c.expected) << c.opcode;
  EXPECT_TRUE(d.plugin.changes.empty());
}

TEST(Dispatcher, IndicesOutsideTheirRangeWriteNothing) {
  Driven<> d;
  // The count is one past the last valid index, which makes it the smallest index that must be
  // refused.
  const int32_t params = testing_support::kProbeParamCount;
  struct Case {
    int32_t opcode;
    int32_t index;
  };
  // Each opcode is tried just below and just above its range, which catches both a missing sign
  // check and an off-by-one. The upper bounds 2 and 6 are the probe's pin count per direction and
  // its number of programs.
  const Case cases[] = {
      {vst::effGetParamLabel, -1},          {vst::effGetParamLabel, params},
      {vst::effGetParamDisplay, -1},        {vst::effGetParamDisplay, params},
      {vst::effGetParamName, -1},           {vst::effGetParamName, params},
      {vst::effCanBeAutomated, -1},         {vst::effCanBeAutomated, params},
      {vst::effString2Parameter, -1},       {vst::effString2Parameter, params},
      {vst::effGetParameterProperties, -1}, {vst::effGetParameterProperties, params},
      {vst::effGetInputProperties, -1},     {vst::effGetInputProperties, 2},
      {vst::effGetOutputProperties, -1},    {vst::effGetOutputProperties, 2},
      {vst::effGetProgramNameIndexed, -1},  {vst::effGetProgramNameIndexed, 6},
  };
  for (const Case &c : cases) {
    TextBuffer buffer;
    std::memcpy(buffer.bytes, "1", 2); // a text every parameter would accept
    EXPECT_EQ(d.dispatch(c.opcode, c.index, 0, buffer.bytes), 0) << c.opcode << " " << c.index;
    // Bytes 0 and 1 hold the input text and its NUL, so the prefilled area starts at byte 2.
    EXPECT_TRUE(buffer.untouchedFrom(2)) << c.opcode << " " << c.index;
    EXPECT_EQ(std::string(buffer.bytes), "1");
  }
  // Had an out-of-range index reached a parameter, the text "1" would have been accepted and
  // recorded as a change.
  EXPECT_TRUE(d.plugin.changes.empty());
}

TEST(Dispatcher, AutomatableFlag) {
  Driven<> d;
  EXPECT_EQ(d.dispatch(vst::effCanBeAutomated, testing_support::kLevel), 1);
  // The index is valid, so this 0 is the parameter's own setting and not a range refusal.
  EXPECT_EQ(d.dispatch(vst::effCanBeAutomated, testing_support::kTone), 0);
}

TEST(Dispatcher, TextToParameter) {
  Driven<> d;
  char on[] = "On";
  char upper[] = "ON";
  char sum[] = "Sum";
  char number[] = "12.7 dB";
  EXPECT_EQ(d.dispatch(vst::effString2Parameter, testing_support::kHold, 0, on), 1);
  EXPECT_EQ(d.instance->getParameter(testing_support::kHold), 1.0f);
  // A text that matches no choice answers 0 and leaves the parameter as it was; it does not fall
  // back to some default.
  EXPECT_EQ(d.dispatch(vst::effString2Parameter, testing_support::kMode, 0, upper), 0);
  EXPECT_EQ(d.instance->getParameter(testing_support::kMode), 0.0f);
  EXPECT_EQ(d.dispatch(vst::effString2Parameter, testing_support::kMode, 0, sum), 1);
  // "Sum" is the last of three choices, integers 0 to 2, so its normalized value is 2 / 2 = 1.
  EXPECT_EQ(d.instance->getParameter(testing_support::kMode), 1.0f);
  // The leading number is read and the unit after it is tolerated. The display shows whole
  // numbers, so 12.7 comes back as "13".
  EXPECT_EQ(d.dispatch(vst::effString2Parameter, testing_support::kDepth, 0, number), 1);
  EXPECT_EQ(d.instance->text(vst::effGetParamDisplay, testing_support::kDepth), "13");
  // These changes come from the host, so they must not be reported back to it.
  EXPECT_TRUE(d.host.calls.empty());
}

vst::VstPinProperties pin(Driven<testing_support::OddLayoutPlugin> &d, int32_t opcode,
                          int32_t index, intptr_t &result) {
  vst::VstPinProperties properties;
  // Prefilling with 0xAA makes a field the dispatcher skips distinguishable from one it sets to
  // zero. The answer goes out through the reference because the record takes up the return value.
  std::memset(&properties, 0xAA, sizeof properties);
  result = d.dispatch(opcode, index, 0, &properties);
  return properties;
}

TEST(Dispatcher, PinProperties) {
  Driven<testing_support::OddLayoutPlugin> d; // 1 input, 3 outputs
  struct Case {
    int32_t opcode;
    int32_t index;
    const char *label;
    const char *shortLabel;
    int32_t flags;
  };
  // Labels count from 1 while indices count from 0. The flag bit worth 2 appears only on Out 1,
  // which starts the single complete pair; Out 3 and the lone input have no partner. The odd
  // layout is what makes this visible.
  const Case cases[] = {{vst::effGetInputProperties, 0, "In 1", "In1", 1},
                        {vst::effGetOutputProperties, 0, "Out 1", "Out1", 3},
                        {vst::effGetOutputProperties, 1, "Out 2", "Out2", 1},
                        {vst::effGetOutputProperties, 2, "Out 3", "Out3", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    intptr_t result = 0;
    const vst::VstPinProperties p = pin(d, c.opcode, c.index, result);
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(p.label, c.label);
    EXPECT_STREQ(p.shortLabel, c.shortLabel);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.arrangementType, 0);
    // The rest of the label must be zero, not just its terminator, so none of the 0xAA filling
    // survives.
    for (size_t i = std::strlen(c.label); i < sizeof p.label; ++i) EXPECT_EQ(p.label[i], 0);
    for (char byte : p.future) EXPECT_EQ(byte, 0);
  }
  // Starting at 1 makes sure that the 0 below was really written by the call.
  intptr_t result = 1;
  const vst::VstPinProperties beyond = pin(d, vst::effGetInputProperties, 1, result);
  EXPECT_EQ(result, 0);
  // A refused request leaves the record alone. The cast matters where char is signed: there the
  // byte would compare as -86 and not as 0xAA.
  EXPECT_EQ(static_cast<uint8_t>(beyond.label[0]), 0xAA);
}

TEST(Dispatcher, ParameterPropertiesByKind) {
  Driven<> d;
  struct Case {
    int32_t index;
    int32_t flags, minInteger, maxInteger, step;
  };
  // Flags 0x0A go with an integer range and a step of 1; the other two kinds leave range and step
  // at zero. Truncating toward zero turns a bound of -2.5 into -2, where rounding down would give
  // -3.
  const Case cases[] = {{testing_support::kMode, 0x0A, 0, 2, 1},
                        {testing_support::kSteps, 0x0A, -2, 10, 1}, // truncated toward zero
                        {testing_support::kHold, 1, 0, 0, 0},
                        {testing_support::kRelease, 0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    vst::VstParameterProperties p;
    // With this filling, each zero expected below has to be written by the dispatcher.
    std::memset(&p, 0xAA, sizeof p);
    EXPECT_EQ(d.dispatch(vst::effGetParameterProperties, c.index, 0, &p), 1);
    EXPECT_EQ(std::string(p.label), d.plugin.parameterSpec(c.index).name);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.minInteger, c.minInteger);
    EXPECT_EQ(p.maxInteger, c.maxInteger);
    EXPECT_EQ(p.stepInteger, c.step);
    EXPECT_EQ(p.largeStepInteger, c.step);
    EXPECT_EQ(p.stepFloat, 0.0f);
    EXPECT_EQ(p.smallStepFloat, 0.0f);
    EXPECT_EQ(p.largeStepFloat, 0.0f);
    EXPECT_EQ(p.displayIndex, 0);
    EXPECT_EQ(p.category, 0);
    EXPECT_EQ(p.numParametersInCategory, 0);
    EXPECT_EQ(p.categoryLabel[0], 0);
    for (char byte : p.future) EXPECT_EQ(byte, 0);
  }
}

TEST(Dispatcher, ParameterPropertyLabelsAreCut) {
  Driven<LongTextPlugin> d;
  vst::VstParameterProperties p;
  EXPECT_EQ(d.dispatch(vst::effGetParameterProperties, testing_support::kLevel, 0, &p), 1);
  // The fields hold 64 and 8 bytes, and the last one is kept for the NUL: 63 and 7 characters
  // remain.
  EXPECT_EQ(std::string(p.label), std::string(LongTextPlugin::kLong).substr(0, 63));
  EXPECT_EQ(std::string(p.shortLabel), std::string(LongTextPlugin::kLong).substr(0, 7));
}

TEST(Dispatcher, WithoutProgramsThereIsOneCalledDefault) {
  Driven<testing_support::NoProgramPlugin> d;
  // The host sees a count of 1 although the class defines no programs, so index 0 must work and
  // index 1 must be refused.
  EXPECT_EQ(d.instance->effect()->numPrograms, 1);
  EXPECT_EQ(d.instance->text(vst::effGetProgramName), "Default");
  TextBuffer first;
  EXPECT_EQ(d.dispatch(vst::effGetProgramNameIndexed, 0, 0, first.bytes), 1);
  EXPECT_EQ(first.text(), "Default");
  TextBuffer second;
  EXPECT_EQ(d.dispatch(vst::effGetProgramNameIndexed, 1, 0, second.bytes), 0);
  EXPECT_TRUE(second.untouched());
  EXPECT_EQ(d.dispatch(vst::effGetProgramNameIndexed, -1, 0, second.bytes), 0);
}

TEST(Dispatcher, RateAndBlockSizeUnprepareTheInstance) {
  Driven<> d;
  d.dispatch(vst::effMainsChanged, 0, 1);
  // This has to hold before going on: with an instance that was never prepared, the checks for
  // losing that state would pass without proving anything.
  ASSERT_TRUE(tov::PluginControl(d.plugin).prepared());
  // The rate travels in the float argument, the block size further down in the value. Neither call
  // prepares the plug-in again; that waits until it is next switched on.
  d.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  EXPECT_FALSE(tov::PluginControl(d.plugin).prepared());
  EXPECT_EQ(tov::PluginControl(d.plugin).sampleRate(), 48000.0);
  d.dispatch(vst::effMainsChanged, 0, 1);
  d.dispatch(vst::effSetBlockSize, 0, 333);
  EXPECT_FALSE(tov::PluginControl(d.plugin).prepared());
  EXPECT_EQ(tov::PluginControl(d.plugin).blockSize(), 333);
  d.dispatch(vst::effMainsChanged, 0, 1);
  // One entry for each time it was switched on, with the settings in force then: the starting 128
  // at 44100, then the new rate, then the new block size with the rate kept.
  EXPECT_THAT(d.plugin.prepares,
              ElementsAre(std::make_pair(128, 44100.0), std::make_pair(128, 48000.0),
                          std::make_pair(333, 48000.0)));
}

TEST(Dispatcher, SwitchingOnPreparesOnceResetsAlwaysAndEmptiesTheQueue) {
  Driven<> d;
  hostkit::EventBlock events;
  events.addMidi(0, 0x90, 1, 1);
  // This event is queued before switching on, so the count of 0 below shows that it was dropped.
  d.send(events);
  EXPECT_EQ(d.dispatch(vst::effMainsChanged, 0, 1), 0);
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 0);
  d.send(events);
  // Switching off keeps both the queued event and the prepared state, which is why the next start
  // needs no second prepare.
  d.dispatch(vst::effMainsChanged, 0, 0);
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 1);
  EXPECT_TRUE(tov::PluginControl(d.plugin).prepared());
  // The value 5 counts as on just like 1. The call log then holds one prepare but a reset for each
  // of the two starts.
  d.dispatch(vst::effMainsChanged, 0, 5);
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "reset", "reset"));
}

// Unlike the case above, the plug-in was never switched on, so this also shows that switching off
// neither prepares nor resets it.
TEST(Dispatcher, SwitchingOffChangesNothing) {
  Driven<> d;
  hostkit::EventBlock events;
  events.addMidi(0, 0x90, 1, 1);
  d.send(events);
  d.dispatch(vst::effMainsChanged, 0, 0);
  EXPECT_FALSE(tov::PluginControl(d.plugin).prepared());
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 1);
  EXPECT_TRUE(d.plugin.calls.empty());
}

TEST(Dispatcher, VendorSpecificRoutesOnlyTheTwoCodes) {
  Driven<testing_support::MpePlugin> d;
  // The last three are near misses of the accepted codes: two differ in the case of one letter and
  // one has the bytes of 'TOvs' reversed. The code must match exactly, in case and in byte order.
  for (int32_t index : {0, 1, vst::fourCC('T', 'O', 'v', 'S'), vst::fourCC('M', 'P', 'E', 'S'),
                        vst::fourCC('s', 'v', 'O', 'T')}) {
    TextBuffer buffer;
    EXPECT_EQ(d.dispatch(vst::effVendorSpecific, index, 1, buffer.bytes), 0) << index;
    EXPECT_TRUE(buffer.untouched());
  }
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_TRUE(d.plugin.changes.empty());
}

TEST(Dispatcher, VendorSpecificPassesTheNarrowedSubCommandAndPointer) {
  // The routed operations answer for themselves; the dispatcher's answer must be theirs
  // for the same sub-command (value narrowed to 32 bits) and pointer.
  Driven<testing_support::MpePlugin> d;
  // Sets a bit that narrowing to 32 bits must drop: (1 << 32) | 2 has to arrive as request 2.
  // Where intptr_t has 32 bits there is no such bit, and the test runs with plain values.
  const intptr_t wide = static_cast<intptr_t>(sizeof(intptr_t) == 8 ? (int64_t{1} << 32) : 0);
  for (int32_t request : {0, 1, 2, 3}) {
    SCOPED_TRACE(request);
    tov::MpeSettings viaHost{};
    viaHost.size = sizeof viaHost;
    // Both records start out equal, size included, so any difference afterwards comes from the
    // route taken.
    tov::MpeSettings direct = viaHost;
    EXPECT_EQ(d.dispatch(vst::effVendorSpecific, vst::fourCC('M', 'P', 'E', 's'), wide | request,
                         &viaHost),
              tov::PluginControl(d.plugin).mpeSettingsRequest(request, &direct));
    EXPECT_EQ(std::memcmp(&viaHost, &direct, sizeof direct), 0);
    // Room for what any request writes: a text pointer, or one float per parameter.
    alignas(8) unsigned char viaHostBuffer[256] = {};
    alignas(8) unsigned char directBuffer[256] = {};
    const intptr_t answer = d.dispatch(vst::effVendorSpecific, vst::fourCC('T', 'O', 'v', 's'),
                                       wide | request, viaHostBuffer);
    // Only the answers are compared here; the buffers just give each call its own place to write.
    EXPECT_EQ(answer, tov::PluginControl(d.plugin).descriptorRequest(request, directBuffer));
  }
}

TEST(Dispatcher, ChunkRequestsHandOutTheChunkBuffer) {
  Driven<> d;
  EXPECT_EQ(d.dispatch(vst::effGetChunk, 0, 0, nullptr), 0);
  // A recognizable non-null start value shows that the pointer was replaced by the call.
  const void *data = reinterpret_cast<const void *>(uintptr_t{1});
  const intptr_t size = d.dispatch(vst::effGetChunk, 1, 0, &data);
  // This must stay a reference: a copied vector would have its own storage, and the address
  // comparison below would fail. The host receives a pointer into the plug-in's buffer, not a copy
  // of its own.
  const std::vector<uint8_t> &chunk = tov::PluginControl(d.plugin).lastChunk();
  EXPECT_EQ(size, static_cast<intptr_t>(chunk.size()));
  EXPECT_EQ(data, chunk.data());
}

TEST(Dispatcher, ANegativeChunkSizeIsRefused) {
  Driven<> d;
  const void *data = nullptr;
  const intptr_t size = d.dispatch(vst::effGetChunk, 0, 0, &data);
  // A genuine chunk, copied out of the plug-in's buffer, leaves the size of -1 as the only reason
  // to refuse.
  const std::vector<uint8_t> chunk(static_cast<const uint8_t *>(data),
                                   static_cast<const uint8_t *>(data) + size);
  EXPECT_EQ(d.dispatch(vst::effSetChunk, 0, -1, const_cast<uint8_t *>(chunk.data())), 0);
  EXPECT_TRUE(d.plugin.changes.empty());
  // A refused chunk must not leave a pending reset behind either.
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested());
}

TEST(Dispatcher, CloseDestroysTheInstance) {
  // The flag lives outside the plug-in because the plug-in cannot be asked once it is gone.
  // Declared before d, it also outlives it, so the pointer stored below stays valid.
  bool destroyed = false;
  Driven<> d;
  d.plugin.destroyed = &destroyed;
  d.instance->close();
  EXPECT_TRUE(destroyed);
}

} // namespace
