// SPDX-License-Identifier: MIT
// Cobaltmouth's answers to the host's opcodes, through the loaded library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"
#include "vocoder/parameter_table.h"

namespace {

// Sends single opcodes to a loaded plug-in instance and checks the number that comes back, what
// was written into the caller's buffer and, in several tests, that the host received no call. The
// fixture starts from LoadedPluginTest, and its dispatch() fills unused arguments with zero or
// null, so a test names only the arguments it is about. Buffers and records are filled with a
// known byte before a request, which shows whether a refused request wrote anything and whether an
// accepted one set each checked field.
class Dispatcher : public LoadedPluginTest {
protected:
  void SetUp() override {
    LoadedPluginTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    // Drops what was recorded during set-up, so that tests expecting an empty call list see only
    // what their own requests caused.
    host.clear();
  }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                    float opt = 0.0f) {
    return instance->dispatch(opcode, index, value, ptr, opt);
  }
  std::string text(int32_t opcode, int32_t index = 0) { return instance->text(opcode, index); }
};

TEST_F(Dispatcher, Identity) {
  EXPECT_EQ(text(vst::effGetEffectName), "Cobaltmouth");
  EXPECT_EQ(text(vst::effGetProductString), "Cobaltmouth");
  EXPECT_EQ(text(vst::effGetVendorString), "ZEMBRA7");
  EXPECT_EQ(dispatch(vst::effGetVendorVersion), 1000);
  EXPECT_EQ(dispatch(vst::effGetVstVersion), 2400);
  EXPECT_EQ(dispatch(vst::effGetPlugCategory), 1);
  EXPECT_EQ(dispatch(vst::effGetTailSize), 0);
  EXPECT_EQ(dispatch(vst::effGetNumMidiInputChannels), 0);
  EXPECT_EQ(dispatch(vst::effGetNumMidiOutputChannels), 0);
  // The value argument picks the precision: 0, single, is accepted with 1, and 1, double, is
  // refused with 0.
  EXPECT_EQ(dispatch(vst::effSetProcessPrecision, 0, 0), 1);
  EXPECT_EQ(dispatch(vst::effSetProcessPrecision, 0, 1), 0);
  EXPECT_EQ(dispatch(vst::effGetProgram), 0);
}

TEST_F(Dispatcher, IdentityQueriesWithoutABufferStillAnswerOne) {
  // dispatch() passes a null pointer by default, so these requests have nowhere to write their
  // text.
  for (int32_t op : {vst::effGetEffectName, vst::effGetVendorString, vst::effGetProductString})
    EXPECT_EQ(dispatch(op), 1) << op;
}

TEST_F(Dispatcher, Capabilities) {
  // Three answers are told apart: 1 for yes, -1 for no and 0 for a capability the plug-in does not
  // know.
  const std::pair<const char *, intptr_t> cases[] = {
      {"receiveVstEvents", -1},  {"receiveVstMidiEvent", -1},
      {"sendVstEvents", -1},     {"sendVstMidiEvent", -1},
      {"receiveVstTimeInfo", 1}, {"MPE", 0},
      {"tovMPESettings", 0},     {"bypass", -1},
      {"offline", -1},           {"plugAsChannelInsert", 0}};
  for (const auto &[capability, expected] : cases) {
    // The dispatcher takes a pointer to non-const memory, so the literal is copied into a string
    // that may be written to.
    std::string copy = capability;
    EXPECT_EQ(dispatch(vst::effCanDo, 0, 0, copy.data()), expected) << capability;
  }
  EXPECT_EQ(dispatch(vst::effCanDo, 0, 0, nullptr), 0);
}

TEST_F(Dispatcher, ARecordWithoutAnInstanceAnswersZeroToEveryOpcode) {
  // A copy of the record keeps the dispatcher pointer but can lose its object without harming the
  // real instance, which still has to be closed at the end.
  vst::AEffect orphan = *instance->effect();
  orphan.object = nullptr;
  for (int32_t op = -2; op <= 90; ++op) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(orphan.dispatcher(&orphan, op, 0, 0, buffer, 0.0f), 0) << op;
    // All 256 bytes must still be 'x': an answer of zero goes together with an untouched buffer.
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 'x'), 256) << op;
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Dispatcher, OpcodesOutsideTheTableAnswerZero) {
  const int32_t unlisted[] = {-7, -1, 0,  4,  9,  13, 14, 15, 16, 17, 18, 19, 20,
                              21, 22, 28, 30, 31, 32, 36, 42, 44, 46, 53, 54, 55,
                              57, 59, 60, 61, 62, 69, 71, 72, 76, 80, 120};
  for (int32_t op : unlisted) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    // Index, value, buffer and option are all set to something, so a zero cannot be put down to an
    // absent argument.
    EXPECT_EQ(dispatch(op, 1, 1, buffer, 1.0f), 0) << op;
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 'x'), 256) << op;
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(text(vst::effGetProgramName), "Robot"); // effSetProgramName renamed nothing
}

TEST_F(Dispatcher, ParameterTexts) {
  struct Row {
    int32_t index;
    const char *name, *unit, *display;
  };
  // The display column holds the values of a fresh instance, so nothing may set a parameter before
  // the loop. Units come from their own opcode: Mic Gain shows "12.0", and "dB" is its label.
  const Row rows[] = {{0, "Output", "dB", "0.0"},     {1, "Carrier Bus", "", "Bus 1"},
                      {2, "Mic Input", "", "Sum"},    {3, "Mic Gain", "dB", "12.0"},
                      {4, "Bands", "", "16"},         {5, "Formant", "st", "0.0"},
                      {6, "Hold", "", "Off"},         {7, "Focus", "%", "50"},
                      {8, "Attack", "ms", "4.0"},     {9, "Release", "ms", "60"},
                      {10, "Gate", "dB", "-60"},      {11, "Consonants", "%", "50"},
                      {12, "Source", "", "Synth"},    {13, "Carrier", "dB", "0.0"},
                      {14, "Dry Mic", "%", "0"},      {15, "Drive", "%", "15"},
                      {16, "Width", "%", "100"},      {17, "Low Bands", "dB", "0.0"},
                      {18, "Lo-Mid", "dB", "0.0"},    {19, "Hi-Mid", "dB", "0.0"},
                      {20, "High Bands", "dB", "0.0"}};
  for (const Row &row : rows) {
    EXPECT_EQ(text(vst::effGetParamName, row.index), row.name);
    EXPECT_EQ(text(vst::effGetParamLabel, row.index), row.unit);
    EXPECT_EQ(text(vst::effGetParamDisplay, row.index), row.display) << row.name;
    EXPECT_EQ(dispatch(vst::effCanBeAutomated, row.index), 1) << row.name;
  }
}

TEST_F(Dispatcher, ParameterIndexChecks) {
  // The valid indices are 0 to 20, so these are the nearest ones outside on either side.
  for (int32_t index : {-1, 21}) {
    for (int32_t op :
         {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay,
          vst::effCanBeAutomated, vst::effString2Parameter, vst::effGetParameterProperties}) {
      char buffer[256];
      std::memset(buffer, 'x', sizeof buffer);
      // Copies '1' and its terminator, so effString2Parameter gets readable text and can only
      // refuse because of the index.
      std::memcpy(buffer, "1", 2);
      EXPECT_EQ(dispatch(op, index, 0, buffer), 0) << op << " " << index;
      // The count starts behind the two bytes written above, which leaves 256 - 2 = 254.
      EXPECT_EQ(std::count(buffer + 2, buffer + sizeof buffer, 'x'), 254) << op;
    }
  }
}

TEST_F(Dispatcher, TextToParameter) {
  char on[] = "On";
  char loud[] = "ON";
  char gain[] = "-6.5 dB";
  EXPECT_EQ(dispatch(vst::effString2Parameter, 6, 0, on), 1);
  EXPECT_EQ(text(vst::effGetParamDisplay, 6), "On");
  EXPECT_EQ(dispatch(vst::effString2Parameter, 6, 0, nullptr), 0);
  EXPECT_EQ(dispatch(vst::effString2Parameter, cobaltmouth::kParamCount, 0, on), 0);
  // Goes back to Off after the accepted "On", so that the refused text below would show if it
  // switched Hold on.
  instance->setParameter(6, 0.0f);
  // Choices are matched with their case: "On" was taken above, "ON" is not.
  EXPECT_EQ(dispatch(vst::effString2Parameter, 6, 0, loud), 0);
  EXPECT_EQ(instance->getParameter(6), 0.0f);
  // A unit behind the number is allowed: "-6.5 dB" is read as -6.5.
  EXPECT_EQ(dispatch(vst::effString2Parameter, 0, 0, gain), 1);
  EXPECT_EQ(text(vst::effGetParamDisplay, 0), "-6.5");
  // Texts that parse to no finite number leave the value as it was.
  for (const char *typed : {"nan", "inf", "-inf", "1e39"}) {
    // "1e39" is finite as a double but above the largest float, about 3.4e38, so it belongs with
    // the infinities.
    std::string notANumber = typed;
    EXPECT_EQ(dispatch(vst::effString2Parameter, 0, 0, notANumber.data()), 0) << typed;
    EXPECT_EQ(text(vst::effGetParamDisplay, 0), "-6.5") << typed;
  }
  // A value the host itself typed in is not reported back to it as automation.
  EXPECT_TRUE(host.callsWith(vst::audioMasterAutomate).empty());
}

TEST_F(Dispatcher, PinProperties) {
  struct Case {
    int32_t opcode, index;
    const char *label, *shortLabel;
    int32_t flags;
  };
  const Case cases[] = {{vst::effGetInputProperties, 0, "In 1", "In1", 3},
                        {vst::effGetInputProperties, 1, "In 2", "In2", 1},
                        {vst::effGetOutputProperties, 0, "Out 1", "Out1", 3},
                        {vst::effGetOutputProperties, 1, "Out 2", "Out2", 1}};
  for (const Case &c : cases) {
    vst::VstPinProperties pin;
    // With every byte at 0xAA, a field the plug-in fails to write cannot pass for zero or for an
    // empty string.
    std::memset(&pin, 0xAA, sizeof pin);
    EXPECT_EQ(dispatch(c.opcode, c.index, 0, &pin), 1);
    EXPECT_STREQ(pin.label, c.label);
    EXPECT_STREQ(pin.shortLabel, c.shortLabel);
    EXPECT_EQ(pin.flags, c.flags);
    EXPECT_EQ(pin.arrangementType, 0);
  }
  for (int32_t op : {vst::effGetInputProperties, vst::effGetOutputProperties}) {
    vst::VstPinProperties pin;
    std::memset(&pin, 0xAA, sizeof pin);
    // The pins are 0 and 1, so index 2 is the first one refused.
    EXPECT_EQ(dispatch(op, 2, 0, &pin), 0);
    // Where char is signed, the byte 0xAA reads as -86 and would not equal 170; the cast makes the
    // comparison hold on either kind of platform.
    EXPECT_EQ(static_cast<uint8_t>(pin.label[0]), 0xAA);
    EXPECT_EQ(dispatch(op, 0, 0, nullptr), 0);
  }
}

TEST_F(Dispatcher, ParameterProperties) {
  struct Case {
    int32_t index;
    const char *label, *shortLabel;
    int32_t flags, minInteger, maxInteger, step;
  };
  const Case cases[] = {{1, "Carrier Bus", "Carrier", 0x0A, 0, 3, 1},
                        {4, "Bands", "Bands", 0x0A, 0, 2, 1},
                        {6, "Hold", "Hold", 1, 0, 0, 0},
                        {5, "Formant", "Formant", 0, 0, 0, 0},
                        {20, "High Bands", "High Ba", 0, 0, 0, 0}};
  for (const Case &c : cases) {
    vst::VstParameterProperties p;
    std::memset(&p, 0xAA, sizeof p);
    EXPECT_EQ(dispatch(vst::effGetParameterProperties, c.index, 0, &p), 1);
    EXPECT_STREQ(p.label, c.label);
    // Each expected short label is at most the first seven characters of the label, so "High
    // Bands" becomes "High Ba" and "Carrier Bus" becomes "Carrier".
    EXPECT_STREQ(p.shortLabel, c.shortLabel);
    EXPECT_EQ(p.flags, c.flags) << c.label;
    // Only the two rows with a step of 1 have an integer range: Carrier Bus runs from 0 to 3,
    // which is four choices, and Bands from 0 to 2, which is three. The other rows must have zeros
    // written here.
    EXPECT_EQ(p.minInteger, c.minInteger);
    EXPECT_EQ(p.maxInteger, c.maxInteger);
    EXPECT_EQ(p.stepInteger, c.step);
    EXPECT_EQ(p.largeStepInteger, c.step);
    EXPECT_EQ(p.stepFloat, 0.0f);
    EXPECT_EQ(p.displayIndex, 0);
    EXPECT_EQ(p.categoryLabel[0], 0);
  }
}

TEST_F(Dispatcher, VendorSpecificIgnoresOtherCodes) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  // The last code differs from the 'MPEs' of the next test only in the case of its first letter,
  // so a comparison that ignored case would show.
  for (int32_t index : {0, 1, -1, vst::fourCC('T', 'O', 'V', 's'), vst::fourCC('m', 'P', 'E', 's')})
    EXPECT_EQ(dispatch(vst::effVendorSpecific, index, 0, buffer), 0) << index;
  EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 'x'), 64);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Dispatcher, MpeRequestsAnswerZeroForAPluginWithoutMpe) {
  for (int32_t request : {0, 1, 2}) {
    unsigned char record[64] = {};
    record[0] = 64;
    EXPECT_EQ(dispatch(vst::effVendorSpecific, vst::fourCC('M', 'P', 'E', 's'), request, record),
              0);
  }
}

TEST_F(Dispatcher, ChunkRequestsCheckTheirArguments) {
  EXPECT_EQ(dispatch(vst::effGetChunk, 0, 0, nullptr), 0);
  const void *data = nullptr;
  // The plug-in stores the address of its data in the pointer it is given and returns the size in
  // bytes.
  const intptr_t size = dispatch(vst::effGetChunk, 0, 0, &data);
  // A negative size would make the range copied below invalid, so the test stops here.
  ASSERT_GE(size, 0);
  // The bytes are copied because the memory belongs to the plug-in, and later requests could
  // change it.
  const std::vector<uint8_t> chunk(static_cast<const uint8_t *>(data),
                                   static_cast<const uint8_t *>(data) + size);
  // The data is a chunk the plug-in has just made, so the refusal can only come from the size of
  // -1.
  EXPECT_EQ(dispatch(vst::effSetChunk, 0, -1, const_cast<uint8_t *>(chunk.data())), 0);
  EXPECT_EQ(dispatch(vst::effSetChunk, 0, 0, nullptr), 0);
}

TEST_F(Dispatcher, EventsAreAlwaysAnsweredWithOne) {
  EXPECT_EQ(dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);
  hostkit::EventBlock events;
  // 1030 note-ons and one system exclusive event make a list of 1031, which is then sent twice:
  // neither its length nor its repetition changes the answer.
  for (int i = 0; i < 1030; ++i) events.addMidi(i, 0x90, 60, 100);
  events.addEvent(vst::kVstSysExType, 0);
  EXPECT_EQ(dispatch(vst::effProcessEvents, 0, 0, events.events()), 1);
  EXPECT_EQ(dispatch(vst::effProcessEvents, 0, 0, events.events()), 1);
}

TEST_F(Dispatcher, SwitchingOnAndOffAgainAndAgain) {
  instance->start(48000.0, 256);
  hostkit::ChannelBuffers in(2, 256), out(2, 256);
  for (int round = 0; round < 3; ++round) {
    dispatch(vst::effMainsChanged, 0, 0);
    // Rate and block size change only while the plug-in is switched off. The rounds use 44100,
    // 96000 and 44100 Hz with block sizes of 64, 128 and 256.
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, round == 1 ? 96000.0f : 44100.0f);
    dispatch(vst::effSetBlockSize, 0, 64 << round);
    dispatch(vst::effMainsChanged, 0, 1);
    // In the first two rounds these 256 frames are more than the 64 and 128 announced, so longer
    // blocks are covered as well.
    instance->process(in.pointers(), out.pointers(), 256);
  }
  EXPECT_EQ(text(vst::effGetEffectName), "Cobaltmouth");
}

} // namespace
