// SPDX-License-Identifier: MIT
// Cobaltmouth's declared parameters: its table, in order, and their identity and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "vocoder/cobaltmouth.h"
#include "vocoder/parameter_table.h"

namespace {

// The plug-in declares its table as it is, in order, each value cell starting at the
// default; the default survives the trip through its normalized value.
TEST(VocoderParameters, DeclaresItsTableInOrderAtTheDefaults) {
  cobaltmouth::Cobaltmouth plugin;
  ASSERT_EQ(plugin.parameterCount(), cobaltmouth::kParamCount);
  for (int i = 0; i < plugin.parameterCount(); ++i) {
    const tov::ParamSpec &want = cobaltmouth::kParamTable[i];
    const tov::ParamSpec &got = plugin.parameterSpec(i);
    SCOPED_TRACE(std::string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.unit, want.unit);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.defaultValue, want.defaultValue);
    EXPECT_EQ(got.log, want.log);
    EXPECT_EQ(got.decimals, want.decimals);
    EXPECT_EQ(got.routing, want.routing);
    EXPECT_TRUE(std::equal(got.choices.begin(), got.choices.end(), want.choices.begin(),
                           want.choices.end()));
    EXPECT_EQ(plugin.normalizedValue(i), want.toNormalized(want.defaultValue));
    EXPECT_NEAR(plugin.plainValue(i), want.defaultValue,
                1e-4f * (std::fabs(want.defaultValue) + 1.0f));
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
