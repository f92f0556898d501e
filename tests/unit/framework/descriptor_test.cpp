// SPDX-License-Identifier: MIT
// The 'TOvs' tool interface: the descriptor text byte for byte, and the bulk value
// requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/state_plugins.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::Build;
using testing_support::floatParam;
using testing_support::MpeZonePlugin;
using testing_support::RangePlugin;
using testing_support::RecordingPlugin;

// Drives descriptorRequest() with four request codes: one fetches the JSON descriptor text, one
// writes all plain parameter values, and two read back parameter values and meters. Text tests go
// mostly through describe(), which turns the returned pointer and length into a string, and
// compare exact characters. Value tests pass small records and check three things together: the
// returned count, the changes recorded by the plugin and whether a reset was requested. Markers
// placed after the expected data show whether a request wrote too far.
constexpr int32_t kDescribe = 1, kWriteValues = 2, kReadValues = 3, kReadMeters = 4;

// Compares the reported length with strlen, so a raw NUL inside the text would show up as a
// shorter strlen. The result is a copy, so callers can go on using it after the plugin changes or
// is destroyed.
std::string describe(tov::Plugin &plugin) {
  const char *text = nullptr;
  const int32_t length = tov::PluginControl(plugin).descriptorRequest(kDescribe, &text);
  EXPECT_NE(text, nullptr);
  // EXPECT_NE lets the function continue after a failure, so this return keeps strlen away from a
  // null pointer.
  if (text == nullptr) return {};
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(length)) << "terminated, no raw NUL";
  return std::string(text, static_cast<size_t>(length));
}

// One float and one choice parameter plus one program, so that the complete text stays short
// enough to be written out in a test.
class SmallPlugin : public RecordingPlugin {
public:
  SmallPlugin() {
    tov::ParamSpec gain = floatParam("gain", -24.0f, 12.0f, 0.0f, 1.0f, false, 1);
    gain.unit = "dB";
    addParameter(gain);
    // Static storage keeps the texts valid after the constructor has returned, whichever way the
    // parameter refers to them.
    static constexpr std::string_view kModes[] = {"A", "B"};
    addParameter(tov::makeChoiceParam("mode", "Mode", kModes, 1));
    addProgram("One", {0.1f, 1.0f});
  }
};

// Pins key order as well as values, since the whole string is compared. The choice parameter's max
// of 1 is its text count minus one, and the program value 0.1f shows the nine digits that a float
// is printed with.
TEST(Descriptor, WritesTheWholeTextWithoutWhiteSpace) {
  SmallPlugin plugin;
  EXPECT_EQ(describe(plugin),
            R"({"sdkTools":1,"name":"Recorder","vendor":"Tests","uniqueId":1415934836,)"
            R"("version":1,"isInstrument":false,"mpe":false,"numInputs":2,"numOutputs":2,)"
            R"("params":[{"index":0,"id":"gain","name":"gain","unit":"dB","kind":"float",)"
            R"("min":-24,"max":12,"default":0,"skew":1,"log":false,"decimals":1,"choices":[]},)"
            R"({"index":1,"id":"mode","name":"Mode","unit":"","kind":"choice","min":0,"max":1,)"
            R"("default":1,"skew":1,"log":false,"decimals":2,"choices":["A","B"]}],)"
            R"("programs":[{"name":"One","values":[0.100000001,1]}],"meters":[]})");
}

// The id is printed as an unsigned 32-bit number, so -1 appears as 4294967295. Empty lists are
// still written as [], which means a reader finds the same keys for each plugin.
TEST(Descriptor, PluginWithoutParametersOrProgramsHasEmptyLists) {
  RecordingPlugin plugin;
  tov::PluginIdentity identity = plugin.identity();
  identity.isInstrument = true;
  identity.uniqueId = -1;
  plugin.setIdentity(identity);
  tov::PluginPorts ports = plugin.ports();
  ports.audioInputs = 0;
  plugin.setPorts(ports);
  EXPECT_EQ(describe(plugin),
            R"({"sdkTools":1,"name":"Recorder","vendor":"Tests","uniqueId":4294967295,)"
            R"("version":1,"isInstrument":true,"mpe":false,"numInputs":0,"numOutputs":2,)"
            R"("params":[],"programs":[],"meters":[]})");
}

TEST(Descriptor, SaysMpeWhenTheEnableRoleIsAssigned) {
  MpeZonePlugin plugin;
  EXPECT_THAT(describe(plugin), HasSubstr(R"("isInstrument":false,"mpe":true,"numInputs")"));
}

TEST(Descriptor, EscapesQuotesBackslashesAndControlBytesOnly) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"say \"hi\"\t", R"("say \"hi\"\u0009")"},     {"back\\slash", R"("back\\slash")"},
      {"line\nfeed\r", R"("line\u000afeed\u000d")"}, {"\x01\x1f ", R"("\u0001\u001f ")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},     {"\x7f/\xc3\xa9\xff", "\"\x7f/\xc3\xa9\xff\""},
  };
  for (const Case &c : cases) {
    RecordingPlugin plugin;
    tov::ParamSpec spec;
    const std::string_view choices[] = {c.text};
    spec.name = c.text;
    spec.choices = choices;
    plugin.addParameter(spec);
    const std::string text = describe(plugin);
    // The plugin has a "name" key too, but that one is followed by "vendor". Including "unit" ties
    // the match to the parameter and also proves that the escaped text ends exactly there.
    EXPECT_THAT(text, HasSubstr(",\"name\":" + c.json + ",\"unit\"")) << c.json;
    EXPECT_THAT(text, HasSubstr("\"choices\":[" + c.json + "]")) << c.json;
  }
  RecordingPlugin plugin;
  tov::PluginIdentity identity = plugin.identity();
  identity.name = "Say \"Hi\"\t";
  plugin.setIdentity(identity);
  EXPECT_THAT(describe(plugin), HasSubstr(R"({"sdkTools":1,"name":"Say \"Hi\"\u0009","vendor")"));
}

// Nine significant digits are enough to recover a float exactly. They also expose the stored
// value: 123456789 is not representable as a float and prints as 123456792. Negative zero keeps
// its sign.
TEST(Descriptor, PrintsNumbersWithNineSignificantDigits) {
  RecordingPlugin plugin;
  plugin.addProgram("n", {0.1f, 0.5f, 1e-05f, -24.0f, 1000.0f, 123456789.0f, 3.4028235e38f, -0.0f});
  EXPECT_THAT(describe(plugin),
              HasSubstr(R"("values":[0.100000001,0.5,9.99999975e-06,-24,1000,123456792,)"
                        R"(3.40282347e+38,-0]})"));
}

TEST(Descriptor, NamesEveryKindAndTreatsUnknownCodesAsFloat) {
  RecordingPlugin plugin;
  // Code 7 lies outside the named kinds and must come out as "float".
  for (int code : {0, 1, 2, 3, 7}) {
    tov::ParamSpec spec;
    spec.kind = static_cast<tov::ParamKind>(code);
    plugin.addParameter(spec);
  }
  std::string kinds;
  const std::string text = describe(plugin);
  for (size_t at = text.find("\"kind\":"); at != std::string::npos;
       at = text.find("\"kind\":", at + 1)) {
    // The search key, with its quotes and colon, is 7 characters long, so the piece taken runs
    // from just after the colon up to the next comma.
    kinds += text.substr(at + 7, text.find(',', at) - at - 7);
  }
  EXPECT_EQ(kinds, R"("float""int""bool""choice""float")");
}

TEST(Descriptor, RepeatedRequestsReuseTheSameBuffer) {
  SmallPlugin plugin;
  const char *first = nullptr;
  const char *second = nullptr;
  const int32_t firstLength = tov::PluginControl(plugin).descriptorRequest(kDescribe, &first);
  // Copied before the second request, because both requests hand out the same buffer and a later
  // comparison through the pointers would compare the text with itself.
  const std::string firstText(first, static_cast<size_t>(firstLength));
  plugin.writeNormalized(0, 0.9f); // current values are not part of the text
  const int32_t secondLength = tov::PluginControl(plugin).descriptorRequest(kDescribe, &second);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second, tov::PluginControl(plugin).descriptorText().c_str());
  EXPECT_EQ(secondLength, firstLength);
  EXPECT_EQ(std::string(second, static_cast<size_t>(secondLength)), firstText);
}

// The record starts with 6, the plugin's real parameter count, so an unknown code that was treated
// as a write would be accepted and leave changes behind. The empty descriptorText() at the end
// shows that the text is not built until a valid describe request arrives.
TEST(DescriptorRequests, NullPointerOrUnknownRequestDoesNothing) {
  RangePlugin plugin(Build::Later);
  for (int32_t request : {kDescribe, kWriteValues, kReadValues, kReadMeters}) {
    EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(request, nullptr), 0) << request;
  }
  for (int32_t request : {0, 5, -1, 0x7FFFFFFF}) {
    int32_t record[8] = {6, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(request, record), 0) << request;
    EXPECT_THAT(record, ElementsAre(6, 1, 2, 3, 4, 5, 6, 7));
  }
  EXPECT_TRUE(tov::PluginControl(plugin).descriptorText().empty());
  EXPECT_THAT(plugin.changes, IsEmpty());
  EXPECT_FALSE(tov::PluginControl(plugin).resetRequested());
}

// A count followed directly by the floats. Eight slots leave room beyond the six parameters of
// RangePlugin.
struct ValuesRecord {
  int32_t count;
  float values[8];
};

// The count has to equal the parameter count of six. A refusal covers the whole record: no value
// is applied, not even the leading ones that would fit, and no reset is requested.
TEST(DescriptorRequests, WriteRefusesAWrongCount) {
  for (int32_t count : {5, 7, 0, -6}) {
    RangePlugin plugin(Build::Later);
    const ValuesRecord record{count, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kWriteValues,
                                                           const_cast<ValuesRecord *>(&record)),
              0);
    EXPECT_THAT(plugin.changes, IsEmpty()) << count;
    EXPECT_FALSE(tov::PluginControl(plugin).resetRequested()) << count;
  }
}

// Values outside a range are clamped instead of refused: mode 9 becomes 3 and depth -50 becomes 0.
// The host hears nothing about a bulk write, even though it is attached and each parameter is
// reported to the plugin.
TEST(DescriptorRequests, WriteSetsEveryPlainValueInOrderAndRequestsAReset) {
  RangePlugin plugin(Build::Later); // gain, release, mode, depth, steps, fresh
  hostkit::RecordingHost host;
  vst::AEffect effect{};
  testing_support::attachHost(plugin, host, effect);
  ValuesRecord record{6, {-6.0f, 200.0f, 9.0f, -50.0f, 7.0f, 0.5f}};
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kWriteValues, &record), 6);
  const float expected[] = {-6.0f, 200.0f, 3.0f, 0.0f, 7.0f, 0.5f}; // mode and depth clamped
  ASSERT_EQ(plugin.changes.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(plugin.changes[static_cast<size_t>(i)].first, i);
    EXPECT_EQ(plugin.changes[static_cast<size_t>(i)].second, plugin.plainValue(i));
    EXPECT_NEAR(plugin.plainValue(i), expected[i], 1e-3f) << i;
  }
  EXPECT_NEAR(plugin.normalizedValue(1), 0.72685f, 1e-5f); // ln 40 / ln 160
  EXPECT_TRUE(tov::PluginControl(plugin).resetRequested());
  EXPECT_THAT(host.calls, IsEmpty());

  float read[7];
  std::fill(std::begin(read), std::end(read), -99.0f);
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kReadValues, read), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read[i], plugin.plainValue(i)) << i;
  EXPECT_EQ(read[6], -99.0f) << "nothing written past the parameters";
}

TEST(DescriptorRequests, ReadAfterConstructionGivesTheDefaults) {
  RangePlugin plugin(Build::Later);
  float read[6] = {};
  ASSERT_EQ(tov::PluginControl(plugin).descriptorRequest(kReadValues, read), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(read[i], plugin.parameterSpec(i).defaultValue, 1e-4f) << i;
  }
}

// A successful write of zero values returns 0, the same as a refusal, so the reset request is what
// tells the two apart.
TEST(DescriptorRequests, PluginWithoutParametersAcceptsCountZero) {
  RecordingPlugin plugin;
  int32_t count = 0;
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kWriteValues, &count), 0);
  EXPECT_TRUE(tov::PluginControl(plugin).resetRequested());
  float none = -1.0f;
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kReadValues, &none), 0);
  EXPECT_EQ(none, -1.0f);
}

} // namespace

namespace {

// Pairs a continuous meter with an integer one that has texts, so both forms of the "integer" and
// "choices" keys appear in the descriptor.
class MeteredPlugin : public RecordingPlugin {
public:
  MeteredPlugin() {
    static constexpr std::string_view kStates[] = {"Off", "On"};
    addMeter({"level", "Level", "dB", -60.0f, 6.0f});
    addMeter({"state", "State", "", 0.0f, 1.0f, "Whether it runs", kStates, true});
  }
};

// The expected text runs to the closing brace, which proves that the meter list is the last key.
// Reading returns the number of meters and fills the array by index. A meter set to 100 is
// reported as 6, the upper end of its range.
TEST(DescriptorMeters, DescribedAfterTheProgramsAndReadInTheirOrder) {
  MeteredPlugin plugin;
  EXPECT_THAT(describe(plugin),
              HasSubstr(R"("meters":[{"index":0,"id":"level","name":"Level","unit":"dB",)"
                        R"("min":-60,"max":6,"integer":false,"choices":[]},)"
                        R"({"index":1,"id":"state","name":"State","unit":"","min":0,"max":1,)"
                        R"("integer":true,"choices":["Off","On"]}]})"));
  plugin.setMeter(0, -12.5f);
  plugin.setMeter(1, 1.0f);
  float read[3] = {-99.0f, -99.0f, -99.0f};
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kReadMeters, read), 2);
  EXPECT_THAT(read, ElementsAre(-12.5f, 1.0f, -99.0f)) << "nothing written past the meters";
  plugin.setMeter(0, 100.0f); // held inside the range when reported
  EXPECT_EQ(tov::PluginControl(plugin).descriptorRequest(kReadMeters, read), 2);
  EXPECT_EQ(read[0], 6.0f);
}

} // namespace
