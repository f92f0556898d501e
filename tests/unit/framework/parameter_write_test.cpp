// SPDX-License-Identifier: MIT
// Declaring parameters, the host's parameter entry points, the write step and text input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/test_plugins.h"
#include "vst2/entry.h"

namespace {

using testing_support::floatParam;
using testing_support::RecordingPlugin;

// Three parameters of different kinds; index 1 shows its own display text.
class MixedPlugin : public RecordingPlugin {
public:
  MixedPlugin() {
    addParameter(floatParam("gain", -24, 12, 0, 1, false, 1));
    tov::ParamSpec hold = floatParam("hold", 0, 1, 0);
    hold.kind = tov::ParamKind::Bool;
    addParameter(hold);
    // Static storage keeps the texts alive after the constructor returns. The last argument, 2,
    // makes "Sum" the default choice.
    static constexpr std::string_view kMics[] = {"Left", "Right", "Sum"};
    addParameter(tov::makeChoiceParam("mic", "Mic Input", kMics, 2));
  }
  bool formatParameter(int index, float plain, std::string &out) override {
    // Returning false leaves the text to the framework, which is how index 0 still shows a number
    // and index 2 its choice text.
    if (index != 1) return false;
    out = plain >= 0.5f ? "Frozen" : "Live";
    return true;
  }
};

class ParameterWrites : public ::testing::Test {
protected:
  // The host entry points take the AEffect record and find the plug-in through `object`. Both
  // members are already built when this body runs, so the `effect{}` initializer cannot wipe the
  // pointer again.
  ParameterWrites() { effect.object = &plugin; }
  MixedPlugin plugin;
  vst::AEffect effect{};
};

TEST_F(ParameterWrites, CellsStartAtTheNormalizedDefaultAndKeepTheirValuesAsMoreAreAdded) {
  EXPECT_EQ(plugin.parameterCount(), 3);
  // The default 0 lies 24 above the bottom of -24..12, a span of 36, so the cell starts at 24/36.
  EXPECT_NEAR(plugin.normalizedValue(0), 24.0f / 36.0f, 1e-6f);
  EXPECT_EQ(plugin.normalizedValue(1), 0.0f);
  // Choice 2 of three texts is the last step, 2 / (3 - 1) = 1.
  EXPECT_EQ(plugin.normalizedValue(2), 1.0f);
  // Moving a cell off its default before adding another parameter shows whether the addition
  // resets or loses existing values.
  plugin.writeNormalized(0, 0.25f);
  EXPECT_EQ(plugin.addParameter(floatParam("late", 0, 1, 0.5f)), 3);
  EXPECT_EQ(plugin.normalizedValue(0), 0.25f);
  EXPECT_EQ(plugin.normalizedValue(3), 0.5f);
}

struct HostWriteCase {
  float written;
  float stored;
  float plainSeen;
};

class HostWrites : public ParameterWrites, public ::testing::WithParamInterface<HostWriteCase> {};

TEST_P(HostWrites, ClampStoreAndReportThePlainValue) {
  const HostWriteCase &c = GetParam();
  tov::setParameter(&effect, 0, c.written);
  EXPECT_EQ(tov::getParameter(&effect, 0), c.stored);
  // One host write must give exactly one notification, carrying the plain value computed from the
  // clamped cell and not from the raw input.
  ASSERT_EQ(plugin.changes.size(), 1u);
  EXPECT_EQ(plugin.changes[0].first, 0);
  EXPECT_FLOAT_EQ(plugin.changes[0].second, c.plainSeen);
}

// Plain is -24 + 36 * stored: 0.5 gives -6, while 1.5 is clamped to 1 and gives 12. NaN compares
// false with everything, so a clamp needs to treat it deliberately; here it lands on the bottom, 0
// and -24.
INSTANTIATE_TEST_SUITE_P(Values, HostWrites,
                         ::testing::Values(HostWriteCase{1.5f, 1.0f, 12.0f},
                                           HostWriteCase{-0.2f, 0.0f, -24.0f},
                                           HostWriteCase{0.5f, 0.5f, -6.0f},
                                           HostWriteCase{NAN, 0.0f, -24.0f}));

TEST_F(ParameterWrites, OutOfRangeIndicesChangeNothingAndReadZero) {
  // With three parameters the valid indices are 0 to 2, so 3 is the first one past the end.
  for (int index : {-1, 3, 1000}) {
    tov::setParameter(&effect, index, 0.3f);
    EXPECT_EQ(tov::getParameter(&effect, index), 0.0f);
  }
  EXPECT_TRUE(plugin.changes.empty());
  plugin.setParameterPlain(-1, 1.0f);
  plugin.setParameterPlain(3, 1.0f);
  EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(ParameterWrites, ARecordWithoutInstanceIsIgnored) {
  // The empty braces leave `object` null, so there is no plug-in to reach. The fixture's own
  // plug-in must not be touched instead.
  vst::AEffect empty{};
  tov::setParameter(&empty, 0, 0.3f);
  EXPECT_EQ(tov::getParameter(&empty, 0), 0.0f);
  EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(ParameterWrites, ChangingAValueCallsParameterChangedEvenWhenUnchanged) {
  // Index 2 already holds 2 by default, so neither call alters the cell, yet each is reported.
  // Listeners cannot take a notification as proof of a new value.
  plugin.setParameterPlain(2, 2.0f);
  plugin.setParameterPlain(2, 2.0f);
  EXPECT_EQ(plugin.changes.size(), 2u);
}

struct TextCase {
  int index;
  const char *text;
  bool accepted;
  // Compared only for accepted texts; the 0 in refused rows is a filler.
  float plainAfter;
};

class TextInput : public ParameterWrites, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextInput, ParsesByKind) {
  const TextCase &c = GetParam();
  // Start from a value that no accepted text below produces.
  plugin.writeNormalized(0, 0.0f);
  plugin.writeNormalized(1, 0.0f);
  // 0.5 is the middle choice, "Right", which no row selects. A refused text therefore has to leave
  // it standing to pass.
  plugin.writeNormalized(2, 0.5f);
  const float before = plugin.plainValue(c.index);
  EXPECT_EQ(plugin.setParameterFromText(c.index, c.text), c.accepted) << c.text;
  EXPECT_FLOAT_EQ(plugin.plainValue(c.index), c.accepted ? c.plainAfter : before) << c.text;
}

// Bool words match whole and by case, though numbers work too and 0.7 counts as on. A choice takes
// only its exact text, not an index or a trailing space. A float skips leading blanks and ignores
// what follows the number, and 12.5 is limited to the top, 12.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TextInput,
    ::testing::Values(TextCase{1, "On", true, 1}, TextCase{1, "on", true, 1},
                      TextCase{1, "ON", false, 0}, TextCase{1, "Onward", false, 0},
                      TextCase{1, "0.7", true, 1}, TextCase{1, "1", true, 1},
                      TextCase{2, "Sum", true, 2}, TextCase{2, "Left", true, 0},
                      TextCase{2, "sum", false, 0}, TextCase{2, "2", false, 0},
                      TextCase{2, "Sum ", false, 0}, TextCase{0, "12.5 dB", true, 12},
                      TextCase{0, "  -3.5", true, -3.5f}, TextCase{0, "abc", false, 0},
                      TextCase{0, "", false, 0}));

// A number that is not finite as a float is no value of any parameter: refused, and the
// value and its listeners stay untouched.
TEST_F(ParameterWrites, NonFiniteNumbersAreRefused) {
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, while 1e400 overflows a double
  // as well. Checking only the parsed double would let the first through.
  const char *texts[] = {"nan",      "NaN",  "-nan",  "nan(0x1)", "inf",    "-inf",
                         "Infinity", "1e39", "-1e39", "1e400",    " inf dB"};
  for (int index : {0, 1}) {
    for (const char *text : texts) {
      // 0.5 is neither end of the range, so a text wrongly clamped to 0 or 1 would show.
      plugin.writeNormalized(index, 0.5f);
      plugin.changes.clear();
      EXPECT_FALSE(plugin.setParameterFromText(index, text)) << index << " " << text;
      EXPECT_EQ(plugin.normalizedValue(index), 0.5f) << index << " " << text;
      EXPECT_TRUE(plugin.changes.empty()) << index << " " << text;
    }
  }
  // The largest finite float is still a number.
  EXPECT_TRUE(plugin.setParameterFromText(0, "3.4e38"));
  // 3.4e38 is finite, so it is accepted and then clamped to the top of the range.
  EXPECT_EQ(plugin.normalizedValue(0), 1.0f);
}

TEST_F(ParameterWrites, OffTextsSwitchABoolOff) {
  for (const char *text : {"Off", "off"}) {
    plugin.writeNormalized(1, 1.0f);
    EXPECT_TRUE(plugin.setParameterFromText(1, text));
    EXPECT_EQ(plugin.plainValue(1), 0.0f) << text;
  }
}

TEST_F(ParameterWrites, TextInputRefusesBadIndicesAndMissingText) {
  EXPECT_FALSE(plugin.setParameterFromText(-1, "1"));
  EXPECT_FALSE(plugin.setParameterFromText(3, "1"));
  EXPECT_FALSE(plugin.setParameterFromText(0, nullptr));
  EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(ParameterWrites, AChoiceWithoutTextsAcceptsNoText) {
  // The new parameter gets index 3. With no texts to compare, even an empty string or "0" finds no
  // match.
  EXPECT_EQ(plugin.addParameter(tov::makeChoiceParam("none", "None", {}, 0)), 3);
  EXPECT_FALSE(plugin.setParameterFromText(3, ""));
  EXPECT_FALSE(plugin.setParameterFromText(3, "0"));
}

TEST_F(ParameterWrites, DisplayTextComesFromTheClassWhereItWantsTo) {
  // Rounded to one decimal, -0.04 becomes a negative zero; the display must drop the sign and show
  // "0.0".
  plugin.setParameterPlain(0, -0.04f);
  EXPECT_EQ(plugin.parameterText(0), "0.0");
  EXPECT_EQ(plugin.parameterText(1), "Live");
  plugin.setParameterPlain(1, 1.0f);
  EXPECT_EQ(plugin.parameterText(1), "Frozen");
  EXPECT_EQ(plugin.parameterText(2), "Sum");
}

} // namespace
