// SPDX-License-Identifier: MIT
// On 32-bit ARM the engine runs the NEON kernel exactly where the processor has NEON. The
// test runs under emulated processors with and without NEON; COBALTMOUTH_EXPECT_KERNEL
// ("neon" or "scalar") says which one this run emulates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vocoder/cobaltmouth.h"

namespace {

using namespace cobaltmouth;

TEST(KernelChoice, FollowsTheEmulatedProcessor) {
  const char *expected = std::getenv("COBALTMOUTH_EXPECT_KERNEL");
  ASSERT_NE(expected, nullptr) << "run through ctest, which names the emulated processor";
  const VocodeBlock wanted =
      std::string(expected) == "neon" ? &neon::vocodeBlock : &portable::vocodeBlock;
  EXPECT_EQ(fastestVocodeBlock(), wanted);
  Cobaltmouth engine(nullptr);
  EXPECT_EQ(engine.kernel(), wanted);
}

} // namespace
