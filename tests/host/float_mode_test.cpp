// SPDX-License-Identifier: MIT
// The floating-point control state of the host's thread is the same after every call into
// the loaded library as before it, whether the host had flush-to-zero on or off.
#include <gtest/gtest.h>

#include "framework/fp_mode.h"
#include "hostkit/hostkit.h"

namespace {

// Runs each test twice, once with the flush-to-zero bits set and once with them cleared, and
// compares the control state read before a group of calls with the state after it. SetUp changes
// the thread's state before the library is loaded, and TearDown puts the original back.
class FloatMode : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    original = tov::readFloatControl();
    tov::writeFloatControl(GetParam() ? original | tov::kFlushToZeroBits
                                      : original & ~tov::kFlushToZeroBits);
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
  }
  void TearDown() override {
    // The instance is closed while the chosen state still holds; only then does the thread get its
    // own state back, so the next test starts unaffected.
    instance.reset();
    tov::writeFloatControl(original);
  }

  tov::FloatControl original = 0;
  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
};

TEST_P(FloatMode, ProcessingLeavesTheHostsStateAsItWas) {
  instance->start(48000.0, 128);
  hostkit::ChannelBuffers in(2, 512), out(2, 512);
  // Lies below the smallest normal float, about 1.18e-38, so the samples are of the kind that
  // flush-to-zero acts on.
  in.fill(1e-39f); // denormal input
  for (int block = 0; block < 4; ++block) {
    const tov::FloatControl before = tov::readFloatControl();
    // The third block has 512 frames although 128 were announced, so an oversized block has to
    // restore the state too.
    instance->process(in.pointers(), out.pointers(), block == 2 ? 512 : 128);
    ASSERT_EQ(tov::readFloatControl(), before) << block;
  }
}

TEST_P(FloatMode, TheFirstBlockPreparesAndStillRestores) {
  hostkit::ChannelBuffers in(2, 256), out(2, 256);
  const tov::FloatControl before = tov::readFloatControl();
  // No start() comes before this, so the instance meets its first block without a rate or block
  // size from the host.
  instance->process(in.pointers(), out.pointers(), 256);
  EXPECT_EQ(tov::readFloatControl(), before);
}

TEST_P(FloatMode, DispatcherCallsLeaveItAlone) {
  const tov::FloatControl before = tov::readFloatControl();
  instance->start(44100.0, 64);
  instance->dispatch(vst::effSetProgram, 0, 5);
  instance->parameterDisplay(5);
  instance->setParameter(3, 0.7f);
  EXPECT_EQ(tov::readFloatControl(), before);
}

INSTANTIATE_TEST_SUITE_P(HostFlushToZero, FloatMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &test) {
                           return test.param ? std::string("On") : std::string("Off");
                         });

} // namespace
