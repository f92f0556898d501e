// SPDX-License-Identifier: MIT
// Cobaltmouth's declared parameters, held against the design table of the vocoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vocoder/cobaltmouth.h"

namespace {

struct Declared {
  const char *id;
  const char *name;
  const char *unit;
  tov::ParamKind kind;
  float min, max, defaultValue;
  bool log;
  int decimals;
  float normalizedDefault;
  std::vector<std::string> choices;
};

using K = tov::ParamKind;
const std::vector<Declared> kExpected = {
    {"out", "Output", "dB", K::Float, -24, 12, 0, false, 1, 0.6667f, {}},
    {"bus",
     "Carrier Bus",
     "",
     K::Choice,
     0,
     3,
     0,
     false,
     2,
     0,
     {"Bus 1", "Bus 2", "Bus 3", "Bus 4"}},
    {"mic", "Mic Input", "", K::Choice, 0, 2, 2, false, 2, 1, {"Left", "Right", "Sum"}},
    {"micgain", "Mic Gain", "dB", K::Float, 0, 36, 12, false, 1, 0.3333f, {}},
    {"bands", "Bands", "", K::Choice, 0, 2, 2, false, 2, 1, {"8", "12", "16"}},
    {"formant", "Formant", "st", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
    {"hold", "Hold", "", K::Bool, 0, 1, 0, false, 2, 0, {}},
    {"focus", "Focus", "%", K::Float, 0, 100, 50, false, 0, 0.5f, {}},
    {"attack", "Attack", "ms", K::Float, 0.5f, 100, 4, true, 1, 0.3925f, {}},
    {"release", "Release", "ms", K::Float, 5, 800, 60, true, 0, 0.4896f, {}},
    {"gate", "Gate", "dB", K::Float, -80, -20, -60, false, 0, 0.3333f, {}},
    {"cons", "Consonants", "%", K::Float, 0, 100, 50, false, 0, 0.5f, {}},
    {"source", "Source", "", K::Choice, 0, 2, 0, false, 2, 0, {"Synth", "Mix", "Noise"}},
    {"carrier", "Carrier", "dB", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
    {"dry", "Dry Mic", "%", K::Float, 0, 100, 0, false, 0, 0, {}},
    {"drive", "Drive", "%", K::Float, 0, 100, 15, false, 0, 0.15f, {}},
    {"width", "Width", "%", K::Float, 0, 100, 100, false, 0, 1, {}},
    {"low", "Low Bands", "dB", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
    {"lomid", "Lo-Mid", "dB", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
    {"himid", "Hi-Mid", "dB", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
    {"high", "High Bands", "dB", K::Float, -12, 12, 0, false, 1, 0.5f, {}},
};

TEST(VocoderParameters, DeclaresTheTwentyOneParametersInOrder) {
  cobaltmouth::Cobaltmouth plugin;
  ASSERT_EQ(static_cast<size_t>(plugin.parameterCount()), kExpected.size());
  for (int i = 0; i < plugin.parameterCount(); ++i) {
    const Declared &want = kExpected[static_cast<size_t>(i)];
    const tov::ParamSpec &got = plugin.parameterSpec(i);
    SCOPED_TRACE(want.id);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.unit, want.unit);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.defaultValue, want.defaultValue);
    EXPECT_EQ(got.skew, 1.0f);
    EXPECT_EQ(got.log, want.log);
    EXPECT_EQ(got.decimals, want.decimals);
    EXPECT_TRUE(got.automatable);
    EXPECT_EQ(std::vector<std::string>(got.choices.begin(), got.choices.end()), want.choices);
    EXPECT_NEAR(plugin.normalizedValue(static_cast<int>(i)), want.normalizedDefault, 1e-4f);
  }
}

TEST(VocoderParameters, IdentityAndDefaultTexts) {
  cobaltmouth::Cobaltmouth plugin;
  EXPECT_STREQ(plugin.identity().name, "Cobaltmouth");
  EXPECT_STREQ(plugin.identity().vendor, "ZEMBRA7");
  EXPECT_EQ(plugin.identity().uniqueId, 0x5A436D74);
  EXPECT_EQ(plugin.identity().version, 1000);
  EXPECT_EQ(plugin.parameterText(0), "0.0");
  EXPECT_EQ(plugin.parameterText(2), "Sum");
  EXPECT_EQ(plugin.parameterText(6), "Off");
  EXPECT_EQ(plugin.parameterText(8), "4.0");
  EXPECT_EQ(plugin.parameterText(9), "60");
  EXPECT_EQ(plugin.parameterText(10), "-60");
}

} // namespace
