// SPDX-License-Identifier: MIT
// Loads the built plug-in library as a host does and checks the effect record it returns.
#include <gtest/gtest.h>

#include "hostkit/hostkit.h"
#include "vocoder/factory_programs.h"
#include "vocoder/parameter_table.h"

namespace {

// Creates instances from the plug-in library and checks the record each one hands to the host,
// along with the creation itself: what it asks the host, when it is refused, and that two
// instances share no parameter values. SetUp opens the library afresh for each test, and the tests
// create their own instances, so that the host's answers or a null callback can be chosen first.
class EffectRecord : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
  }
  std::shared_ptr<hostkit::Library> library;
  hostkit::RecordingHost host;
};

TEST_F(EffectRecord, DescribesTheVocoder) {
  auto instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  const vst::AEffect &e = *instance->effect();
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_EQ(e.numParams, cobaltmouth::kParamCount);
  EXPECT_EQ(e.numPrograms, cobaltmouth::kProgramCount);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 0x30);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.uniqueID, 0x5A436D74);
  EXPECT_EQ(e.version, 1000);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  // Only single-precision replacing processing is offered; the accumulating and the
  // double-precision entries stay null.
  EXPECT_EQ(e.process, nullptr);
  EXPECT_EQ(e.processDoubleReplacing, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.object, nullptr);
  for (char byte : e.future) EXPECT_EQ(byte, 0);
}

TEST_F(EffectRecord, AsksTheHostVersionOnceWithNoEffect) {
  auto instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  // Stops the test on any other count, because calls[0] is read next.
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].opcode, vst::audioMasterVersion);
  EXPECT_EQ(host.calls[0].index, 0);
  EXPECT_EQ(host.calls[0].value, 0);
  EXPECT_FALSE(host.calls[0].hadEffect);
}

TEST_F(EffectRecord, HostWithoutVersionGetsNoInstance) {
  // Has to be set before the instance is created, since the version is asked for during creation.
  host.versionAnswer = 0;
  EXPECT_EQ(hostkit::Instance::create(library, &host), nullptr);
}

TEST_F(EffectRecord, NullCallbackStillYieldsAWorkingInstance) {
  auto instance = hostkit::Instance::create(library, nullptr);
  ASSERT_TRUE(instance);
  instance->setParameter(0, 0.25f);
  EXPECT_EQ(instance->getParameter(0), 0.25f);
  EXPECT_EQ(instance->text(vst::effGetEffectName), "Cobaltmouth");
}

TEST_F(EffectRecord, TwoCallsYieldIndependentInstances) {
  auto first = hostkit::Instance::create(library, &host);
  auto second = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->effect(), second->effect());
  EXPECT_NE(first->effect()->object, second->effect()->object);
  first->setParameter(3, 1.0f);
  EXPECT_EQ(first->getParameter(3), 1.0f);
  // The second instance keeps its default of one third, which no float holds exactly, hence the
  // tolerance.
  EXPECT_NEAR(second->getParameter(3), 1.0f / 3.0f, 1e-6);
  // Closing the first instance must not take anything away from the second, which is used again
  // afterwards.
  first->close();
  second->setParameter(3, 0.0f);
  EXPECT_EQ(second->getParameter(3), 0.0f);
}

} // namespace
