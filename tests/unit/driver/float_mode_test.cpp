// SPDX-License-Identifier: MIT
// Flush-to-zero during the block, read from the control register inside render, and the
// caller's floating-point state restored after it on every exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>

#include "tests/unit/driver/driven.h"

namespace {

using testing_support::Driven;
using testing_support::ThrowingPlugin;
using testing_support::ThrowPoint;
using tov::kFlushToZeroBits;

// Sets the calling thread's control register for one test and puts it back afterwards.
class CallerFloatMode {
public:
  explicit CallerFloatMode(bool flushed) : original_(tov::readFloatControl()) {
    // Changes just the flush-to-zero bits and carries the rest of the register over as found.
    tov::writeFloatControl(flushed ? original_ | kFlushToZeroBits : original_ & ~kFlushToZeroBits);
  }
  ~CallerFloatMode() { tov::writeFloatControl(original_); }

private:
  // The whole register value as found, so the destructor also undoes other control bits changed
  // during the test.
  tov::FloatControl original_;
};

// Gives the zero checks below their meaning: unless tinyProduct() is nonzero with flushing off, a
// zero seen in render would prove nothing.
TEST(FlushToZero, TheProbeSeesDenormalsWhenNothingFlushes) {
  const CallerFloatMode caller(false);
  EXPECT_NE(testing_support::tinyProduct(), 0.0f);
}

TEST(FlushToZero, OnInsideRenderAndTheCallersStateBackAfter) {
  for (bool callerFlushed : {false, true}) {
    SCOPED_TRACE(callerFlushed);
    Driven<> d;
    const CallerFloatMode caller(callerFlushed);
    // Read after the guard has set the mode, so it holds the state the block must hand back in
    // either pass of the loop.
    const tov::FloatControl before = tov::readFloatControl();
    d.process();
    EXPECT_EQ(tov::readFloatControl(), before);
    ASSERT_EQ(d.plugin.renders.size(), 1u);
    EXPECT_EQ(d.plugin.renders[0].floatMode & kFlushToZeroBits, kFlushToZeroBits);
    EXPECT_EQ(d.plugin.renders[0].tinyProduct, 0.0f);
    // Checks the effect as well as the bits: back on the caller's thread, the product is zero
    // exactly when the caller itself was flushing.
    EXPECT_EQ(callerFlushed, testing_support::tinyProduct() == 0.0f);
  }
}

TEST(FlushToZero, TheRoundingModeOfTheCallerIsKept) {
  Driven<> d;
  const CallerFloatMode caller(false);
  const int rounding = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  // If render never ran, -1 would remain and fail the comparison with FE_TOWARDZERO.
  int seen = -1;
  d.plugin.onRender = [&seen](testing_support::ProbePlugin &, const tov::ProcessBlock &) {
    seen = std::fegetround();
  };
  d.process();
  EXPECT_EQ(seen, FE_TOWARDZERO);
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  // The checks before this use EXPECT, which carries on after a failure, so the rounding mode is
  // put back either way.
  std::fesetround(rounding);
}

// Records the control register inside prepare and reset as well.
class ModeRecordingPlugin : public testing_support::ProbePlugin {
public:
  void prepare(int maxBlockSize, double sampleRate) override {
    ProbePlugin::prepare(maxBlockSize, sampleRate);
    prepareMode = tov::readFloatControl();
  }
  void reset() override {
    ProbePlugin::reset();
    resetMode = tov::readFloatControl();
  }
  tov::FloatControl prepareMode = 0;
  tov::FloatControl resetMode = 0;
};

// Nothing switches the instance on first, so the block itself has to prepare, and the requested
// reset joins it: one process() call runs all three operations.
TEST(FlushToZero, AlreadyOnForTheBlocksPrepareAndReset) {
  Driven<ModeRecordingPlugin> d;
  const CallerFloatMode caller(false);
  d.plugin.requestReset();
  d.process();
  ASSERT_THAT(d.plugin.calls, ::testing::ElementsAre("prepare", "reset", "render"));
  EXPECT_EQ(d.plugin.prepareMode & kFlushToZeroBits, kFlushToZeroBits);
  EXPECT_EQ(d.plugin.resetMode & kFlushToZeroBits, kFlushToZeroBits);
}

// T must throw during a plain first block. The exception has to stay inside process(), and both
// the register and real arithmetic must then match the unflushed caller.
template <class T> void expectRestoredAfterAThrow() {
  Driven<T> d;
  const CallerFloatMode caller(false);
  const tov::FloatControl before = tov::readFloatControl();
  d.process();
  EXPECT_EQ(tov::readFloatControl(), before);
  EXPECT_NE(testing_support::tinyProduct(), 0.0f);
}

TEST(FlushToZero, RestoredWhenRenderThrows) {
  expectRestoredAfterAThrow<ThrowingPlugin<ThrowPoint::Render>>();
}

TEST(FlushToZero, RestoredWhenPrepareThrows) {
  expectRestoredAfterAThrow<ThrowingPlugin<ThrowPoint::Prepare>>();
}

// Does not use the helper, because reset runs in the block only after a request. The last recorded
// call being "reset" shows that the throwing operation was reached and render did not follow.
TEST(FlushToZero, RestoredWhenResetThrows) {
  Driven<ThrowingPlugin<ThrowPoint::Reset>> d;
  d.plugin.requestReset();
  const CallerFloatMode caller(false);
  const tov::FloatControl before = tov::readFloatControl();
  d.process();
  EXPECT_EQ(tov::readFloatControl(), before);
  EXPECT_EQ(d.plugin.calls.back(), "reset");
}

} // namespace
