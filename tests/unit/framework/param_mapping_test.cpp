// SPDX-License-Identifier: MIT
// Normalized/plain mappings and display texts of parameter descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "framework/parameter_descriptor.h"
#include "tests/support/test_plugins.h"

namespace {

using testing_support::floatParam;
using tov::ParamKind;
using tov::ParamSpec;

// Checks how a ParamSpec converts between normalized and plain values, how it prints a plain
// value, and whether a whole parameter table is consistent. Small builders such as intParam()
// start from a float spec and change its kind. Tables of cases feed three parameterized suites,
// one each for toPlain(), toNormalized() and formatValue(), while further tests check that the two
// mappings undo each other. The last tests apply parameterTableIsSound() and valueFits() to specs
// with a single deliberate fault and to values at and beyond the limits.
ParamSpec intParam(float min, float max) {
  ParamSpec spec = floatParam("n", min, max, min);
  spec.kind = ParamKind::Int;
  return spec;
}

ParamSpec boolParam() {
  ParamSpec spec = floatParam("b", 0, 1, 0);
  spec.kind = ParamKind::Bool;
  return spec;
}

ParamSpec choiceParam(std::span<const std::string_view> texts) {
  return tov::makeChoiceParam("c", "Choice", texts, 0);
}

// These arrays live as long as the program, so specs built from them at namespace scope can refer
// to the texts at any time.
constexpr std::string_view kMics[] = {"Left", "Right", "Sum"};
constexpr std::string_view kBuses[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
constexpr std::string_view kLetters[] = {"A", "B", "C", "D"};
constexpr std::string_view kOnly[] = {"Only"};

// `what` labels a failure. A tolerance of 0 demands an exact result, which suits rounded and
// clamped values.
struct ToPlainCase {
  const char *what;
  ParamSpec spec;
  float normalized;
  float plain;
  float tolerance;
};

class ToPlain : public ::testing::TestWithParam<ToPlainCase> {};

TEST_P(ToPlain, MapsNormalizedToPlain) {
  const ToPlainCase &c = GetParam();
  EXPECT_NEAR(c.spec.toPlain(c.normalized), c.plain, c.tolerance) << c.what;
}

// The arguments after the id are min, max, default, skew, log and decimals.
const ParamSpec kLogRelease = floatParam("release", 5, 800, 60, 1, true, 0);
const ParamSpec kSkewed = floatParam("s", 0, 100, 0, 2);
const ParamSpec kThreeChoices = choiceParam(kMics);

// Log ranges multiply: the midpoint of 5..800 is 5 * sqrt(160) = 63.2456. Skew 2 takes a square
// root: 100 * sqrt(0.5) = 70.7107. A log range that touches or crosses zero has no usable
// logarithm and falls back to the skew mapping: -10 + 20 * sqrt(0.25) = 0. Int and choice round
// halves up here, so 0.25 of 0..10 is 2.5 and gives 3, and 0.25 of three choices is 0.5 and gives
// 1. Input is clamped to 0..1 first, and NaN counts as the lower end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ToPlain,
    ::testing::Values(
        ToPlainCase{"linear midpoint", floatParam("o", -24, 12, 0), 0.5f, -6.0f, 1e-6f},
        ToPlainCase{"log geometric mean", kLogRelease, 0.5f, 63.2456f, 1e-3f},
        ToPlainCase{"log ends", kLogRelease, 1.0f, 800.0f, 1e-3f},
        ToPlainCase{"skew 2", kSkewed, 0.5f, 70.7107f, 1e-3f},
        ToPlainCase{"log with range through 0 maps linearly", floatParam("l", 0, 10, 0, 1, true),
                    0.25f, 2.5f, 1e-6f},
        ToPlainCase{"log with negative range maps with skew", floatParam("l", -10, 10, 0, 2, true),
                    0.25f, 0.0f, 1e-5f},
        ToPlainCase{"int halves away from zero", intParam(0, 10), 0.25f, 3.0f, 0.0f},
        ToPlainCase{"int lower half", intParam(0, 10), 0.24f, 2.0f, 0.0f},
        ToPlainCase{"choice 0.25 rounds up", kThreeChoices, 0.25f, 1.0f, 0.0f},
        ToPlainCase{"choice 0.2", kThreeChoices, 0.2f, 0.0f, 0.0f},
        ToPlainCase{"choice 0.75", kThreeChoices, 0.75f, 2.0f, 0.0f},
        ToPlainCase{"choice with one text", choiceParam(kOnly), 0.9f, 0.0f, 0.0f},
        ToPlainCase{"choice with no texts", choiceParam({}), 0.9f, 0.0f, 0.0f},
        ToPlainCase{"bool at half is on", boolParam(), 0.5f, 1.0f, 0.0f},
        ToPlainCase{"bool just below half is off", boolParam(), 0.4999f, 0.0f, 0.0f},
        ToPlainCase{"reversed range", floatParam("r", 10, 0, 0), 0.8f, 2.0f, 1e-5f},
        ToPlainCase{"above 1 clamps", floatParam("o", -24, 12, 0), 1.7f, 12.0f, 0.0f},
        ToPlainCase{"below 0 clamps", floatParam("o", -24, 12, 0), -0.2f, -24.0f, 0.0f},
        ToPlainCase{"NaN maps to the lower end", floatParam("o", -24, 12, 0), NAN, -24.0f, 0.0f}));

// Mirrors ToPlainCase with the roles of input and expected value exchanged.
struct ToNormalizedCase {
  const char *what;
  ParamSpec spec;
  float plain;
  float normalized;
  float tolerance;
};

class ToNormalized : public ::testing::TestWithParam<ToNormalizedCase> {};

TEST_P(ToNormalized, MapsPlainToNormalized) {
  const ToNormalizedCase &c = GetParam();
  EXPECT_NEAR(c.spec.toNormalized(c.plain), c.normalized, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToNormalized,
    ::testing::Values(
        ToNormalizedCase{"linear default", floatParam("o", -24, 12, 0), 0.0f, 24.0f / 36.0f, 1e-6f},
        ToNormalizedCase{"log default", kLogRelease, 60.0f, 0.48962f, 1e-5f},
        ToNormalizedCase{"log program value", kLogRelease, 200.0f, 0.72685f, 1e-5f},
        ToNormalizedCase{"skew 2", kSkewed, 25.0f, 0.0625f, 1e-6f},
        ToNormalizedCase{"reversed range", floatParam("r", 10, 0, 0), 2.0f, 0.8f, 1e-6f},
        ToNormalizedCase{"clamped below the range", floatParam("o", -24, 12, 0), -100.0f, 0.0f,
                         0.0f},
        ToNormalizedCase{"clamped above a log range", kLogRelease, 5000.0f, 1.0f, 0.0f},
        ToNormalizedCase{"empty range", floatParam("e", 3, 3, 3), 3.0f, 0.0f, 0.0f},
        ToNormalizedCase{"int", intParam(0, 10), 3.0f, 0.3f, 1e-6f},
        ToNormalizedCase{"choice index 1", kThreeChoices, 1.0f, 0.5f, 0.0f},
        ToNormalizedCase{"choice not rounded first", kThreeChoices, 0.4f, 0.2f, 1e-6f},
        ToNormalizedCase{"choice clamps", kThreeChoices, 7.0f, 1.0f, 0.0f},
        ToNormalizedCase{"choice with one text", choiceParam(kOnly), 1.0f, 0.0f, 0.0f},
        ToNormalizedCase{"bool at half", boolParam(), 0.5f, 1.0f, 0.0f},
        ToNormalizedCase{"bool below half", boolParam(), 0.49f, 0.0f, 0.0f},
        ToNormalizedCase{"NaN gives 0", floatParam("o", -24, 12, 0), NAN, 0.0f, 0.0f}));

// The step 0.125 is exact in binary, so the loop lands on 1.0 precisely and includes both ends.
// The reversed range and a skew below 1 are covered too.
TEST(Mappings, FloatMappingsInvertEachOther) {
  for (const ParamSpec &spec : {floatParam("o", -24, 12, 0), kLogRelease, kSkewed,
                                floatParam("r", 10, 0, 0), floatParam("s3", -1, 1, 0, 0.3f)}) {
    for (float v = 0.0f; v <= 1.0f; v += 0.125f) {
      EXPECT_NEAR(spec.toNormalized(spec.toPlain(v)), v, 2e-6f) << spec.id << " at " << v;
    }
  }
}

// Integers must come back exactly: a step of 1/12 is not exact in binary, but the rounding in
// toPlain() absorbs the error. Values between integers would not survive the trip.
TEST(Mappings, IntAndChoiceInvertOnIntegers) {
  const ParamSpec counts = intParam(-3, 9);
  for (int x = -3; x <= 9; ++x)
    EXPECT_EQ(counts.toPlain(counts.toNormalized(static_cast<float>(x))), x);
  const ParamSpec buses = choiceParam(kBuses);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(buses.toPlain(buses.toNormalized(static_cast<float>(k))), k);
}

struct FormatCase {
  const char *what;
  ParamSpec spec;
  float plain;
  const char *text;
};

class FormatValue : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatValue, ShowsThePlainValue) {
  const FormatCase &c = GetParam();
  EXPECT_EQ(c.spec.formatValue(c.plain), c.text) << c.what;
}

// Floats print like printf, where the exact tie 2.25 goes to the even digit and gives 2.2, while
// an int is rounded half away from zero, so 2.5 gives 3. A value that rounds to zero loses its
// minus sign: -0.04 shows 0.0, but -0.06 still shows -0.1. A choice is rounded and then held to
// the list, so 9 shows the last text and -3 the first.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatValue,
    ::testing::Values(
        FormatCase{"one decimal", floatParam("d1", -10, 10, 0, 1, false, 1), 2.25f, "2.2"},
        FormatCase{"negative zero, 1 decimal", floatParam("d1", -10, 10, 0, 1, false, 1), -0.04f,
                   "0.0"},
        FormatCase{"small negative, 1 decimal", floatParam("d1", -10, 10, 0, 1, false, 1), -0.06f,
                   "-0.1"},
        FormatCase{"negative zero, 0 decimals", floatParam("d0", -10, 10, 0, 1, false, 0), -0.4f,
                   "0"},
        FormatCase{"negative, 0 decimals", floatParam("d0", -10, 10, 0, 1, false, 0), -0.6f, "-1"},
        FormatCase{"int rounds half away", intParam(0, 10), 2.5f, "3"},
        FormatCase{"negative int rounds half away", intParam(-10, 10), -2.5f, "-3"},
        FormatCase{"choice rounds", kThreeChoices, 1.6f, "Sum"},
        FormatCase{"choice above the list", kThreeChoices, 9.0f, "Sum"},
        FormatCase{"choice below the list", kThreeChoices, -3.0f, "Left"},
        FormatCase{"choice with no texts", choiceParam({}), 0.0f, ""},
        FormatCase{"bool half is on", boolParam(), 0.5f, "On"},
        FormatCase{"bool off", boolParam(), 0.2f, "Off"}));

// The full text would need 31 digits, the point and 40 decimals, 72 characters in all.
TEST(FormatValue, LongTextIsCutTo63Characters) {
  ParamSpec spec = floatParam("big", 0, 1e30f, 0, 1, false, 40);
  EXPECT_EQ(spec.formatValue(1e30f).size(), 63u);
}

TEST(MakeChoiceParam, BuildsAChoiceDescriptor) {
  const ParamSpec spec = tov::makeChoiceParam("bus", "Carrier Bus", kLetters, 2);
  EXPECT_EQ(spec.kind, ParamKind::Choice);
  EXPECT_EQ(spec.id, "bus");
  EXPECT_EQ(spec.name, "Carrier Bus");
  EXPECT_EQ(spec.unit, "");
  EXPECT_EQ(spec.min, 0.0f);
  EXPECT_EQ(spec.max, 3.0f);
  EXPECT_EQ(spec.defaultValue, 2.0f);
  EXPECT_EQ(spec.decimals, 2);
  EXPECT_TRUE(spec.automatable);
  EXPECT_EQ(spec.choices.size(), 4u);
  // Without texts the upper end is 0, not the -1 that count minus one would give.
  EXPECT_EQ(tov::makeChoiceParam("e", "Empty", {}, 5).max, 0.0f);
}

} // namespace

namespace {

// The compile-time checks of a parameter table, run on small tables with one fault each.
TEST(ParameterTable, EachFaultMakesTheTableUnsound) {
  // The unmodified pair is confirmed as sound first, so each rejection below can be traced to the
  // one field that was changed. In the duplicate case another parameter stands between the two
  // equal ids, so comparing neighbours alone would miss it.
  constexpr std::string_view two[] = {"A", "B"};
  const auto table = [](std::initializer_list<ParamSpec> specs) {
    return tov::parameterTableIsSound(std::vector<ParamSpec>(specs));
  };
  const ParamSpec gain{"gain", "Gain", "dB", ParamKind::Float, -24, 12, 0, false, 1};
  const ParamSpec mode = tov::makeChoiceParam("mode", "Mode", two, 1);
  EXPECT_TRUE(table({gain, mode}));
  ParamSpec outside = gain;
  outside.defaultValue = 13;
  ParamSpec badIndex = tov::makeChoiceParam("mode", "Mode", two, 2);
  ParamSpec wrongMax = mode;
  wrongMax.max = 2;
  ParamSpec noId = gain;
  noId.id = "";
  ParamSpec halfStep = gain;
  halfStep.kind = ParamKind::Int;
  halfStep.defaultValue = 0.5f;
  ParamSpec floatWithChoices = gain;
  floatWithChoices.choices = two;
  const struct {
    const char *what;
    std::vector<ParamSpec> specs;
  } faults[] = {
      {"default outside the range", {outside}},      {"default index past the choices", {badIndex}},
      {"choice range beyond its texts", {wrongMax}}, {"empty id", {noId}},
      {"integer default between steps", {halfStep}}, {"texts on a float", {floatWithChoices}},
      {"the same id twice", {gain, mode, gain}},
  };
  for (const auto &f : faults) EXPECT_FALSE(tov::parameterTableIsSound(f.specs)) << f.what;
}

// Choice and bool accept whole steps within their range, so index 3 of three texts and a toggle of
// 0.5 are rejected. A float accepts anything between its ends, both included, and NaN does not
// fit.
TEST(ParameterTable, ValuesFitTheirParameters) {
  constexpr std::string_view three[] = {"A", "B", "C"};
  const ParamSpec choice = tov::makeChoiceParam("c", "C", three, 0);
  ParamSpec toggle = floatParam("t", 0, 1, 0);
  toggle.kind = ParamKind::Bool;
  const ParamSpec level = floatParam("l", -12, 12, 0);
  EXPECT_TRUE(tov::valueFits(choice, 2.0f));
  EXPECT_FALSE(tov::valueFits(choice, 3.0f));
  EXPECT_FALSE(tov::valueFits(choice, 1.5f));
  EXPECT_TRUE(tov::valueFits(toggle, 1.0f));
  EXPECT_FALSE(tov::valueFits(toggle, 0.5f));
  EXPECT_TRUE(tov::valueFits(level, -12.0f));
  EXPECT_TRUE(tov::valueFits(level, 0.25f));
  EXPECT_FALSE(tov::valueFits(level, 12.5f));
  EXPECT_FALSE(tov::valueFits(level, std::nanf("")));
}

} // namespace
