// SPDX-License-Identifier: MIT
// The audio path of the loaded library allocates nothing, takes no lock and makes no system
// call, also with a second instance set the same (a sender on a bus the first one holds),
// and an allocation that fails inside the library is caught there (counted as
// allocation_watch.h describes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostkit/hostkit.h"
#include "tests/support/allocation_watch.h"

namespace {

using allocation_watch::allocations;
using allocation_watch::locks;
using allocation_watch::outstanding;
using allocation_watch::systemCalls;
using allocation_watch::Watch;

vst::VstTimeInfo timeInfo{};

// A host callback that allocates nothing itself: answers the version and the time request.
intptr_t quietHost(vst::AEffect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&timeInfo);
  return 0;
}

class AudioPath : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(allocation_watch::lockReplacementReady());
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
  }
  vst::AEffect *create() { return library->entry()(&quietHost); }
  static intptr_t dispatch(vst::AEffect *effect, int32_t opcode, int32_t index = 0,
                           intptr_t value = 0, void *ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  std::shared_ptr<hostkit::Library> library;
};

TEST_F(AudioPath, TheCountersSeeWhatTheLibraryDoes) {
  // Creating an instance allocates inside the library (the instance, its parameters and
  // the effect record); if the counters missed that, a zero below would mean nothing.
  Watch watch;
  vst::AEffect *effect = create();
  watch.stop();
  ASSERT_NE(effect, nullptr);
  EXPECT_GT(allocations.load(), 5);
  EXPECT_GT(systemCalls.load(), 0) << "opening the link makes system calls";
  dispatch(effect, vst::effClose);
}

TEST_F(AudioPath, ProcessingAndEventsAllocateNothingTakeNoLockAndMakeNoSystemCall) {
  vst::AEffect *effect = create();
  vst::AEffect *second = create();
  ASSERT_NE(effect, nullptr);
  ASSERT_NE(second, nullptr);
  for (vst::AEffect *each : {effect, second}) {
    dispatch(each, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(each, vst::effSetBlockSize, 0, 256);
    dispatch(each, vst::effMainsChanged, 0, 1);
  }

  hostkit::ChannelBuffers in(2, 2048), out(2, 2048);
  for (int k = 0; k < 2048; ++k) {
    in.channel(0)[k] = 0.4f * static_cast<float>((k * 37) % 101 - 50) / 50.0f;
    in.channel(1)[k] = -in.channel(0)[k];
  }
  hostkit::EventBlock events;
  for (int i = 0; i < 24; ++i)
    events.addMidi(300 - i * 13, static_cast<uint8_t>(0x90 | (i % 16)),
                   static_cast<uint8_t>(60 + i), 100);
  events.addEvent(vst::kVstSysExType, 0);
  vst::VstEvents *block = events.events();
  const int sizes[] = {256, 64, 1, 200, 256, 2048, 256};
  uint32_t random = 12345;
  long totalAllocations = 0;
  long totalLocks = 0;
  long totalSystemCalls = 0;

  for (int round = 0; round < 40; ++round) {
    // Host-thread work between blocks: new values for every parameter, programs, transport.
    for (int i = 0; i < effect->numParams; ++i) {
      random = random * 1664525u + 1013904223u;
      effect->setParameter(effect, i, static_cast<float>(random >> 8) / 16777216.0f);
    }
    if (round % 5 == 0) dispatch(effect, vst::effSetProgram, 0, round / 5);
    // The second instance is set as the first: the same bus, the same output.
    for (int i = 0; i < effect->numParams; ++i)
      second->setParameter(second, i, effect->getParameter(effect, i));
    timeInfo.flags = round % 3 == 0 ? 0 : vst::kVstTransportPlaying | vst::kVstTempoValid;
    timeInfo.samplePos = 256.0 * round;
    timeInfo.tempo = 120.0;
    const int frames = sizes[round % 7];
    float *inputs[2] = {in.channel(0), in.channel(1)};
    float *separate[2] = {out.channel(0), out.channel(1)};

    Watch watch;
    dispatch(effect, vst::effProcessEvents, 0, 0, block);
    effect->processReplacing(effect, inputs, round % 4 == 3 ? inputs : separate, frames);
    second->processReplacing(second, inputs, separate, frames);
    watch.stop();
    totalAllocations += allocations.load();
    totalLocks += locks.load();
    totalSystemCalls += systemCalls.load();
  }
  EXPECT_EQ(totalAllocations, 0);
  EXPECT_EQ(totalLocks, 0);
  EXPECT_EQ(totalSystemCalls, 0);
  dispatch(second, vst::effClose);
  dispatch(effect, vst::effClose);
}

TEST_F(AudioPath, AFailedAllocationDuringCreationIsCaughtAndLeaksNothing) {
#if !COBALTMOUTH_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer owns the allocator; failures cannot be injected";
#else
  // Anything done once per process happens with the first instance, outside the count.
  vst::AEffect *first = create();
  ASSERT_NE(first, nullptr);
  const int32_t paramCount = first->numParams;
  dispatch(first, vst::effClose);
  long needed = 0;
  {
    Watch watch;
    vst::AEffect *effect = create();
    ASSERT_NE(effect, nullptr);
    needed = allocations.load();
    dispatch(effect, vst::effClose);
    watch.stop();
    EXPECT_EQ(outstanding.load(), 0);
  }
  ASSERT_GT(needed, 0);
  // Fail each allocation of the creation in turn: operator new throws inside the
  // library, the construction unwinds there, and the entry point answers null.
  for (long k = 0; k < needed; ++k) {
    Watch watch(k);
    vst::AEffect *effect = create();
    if (effect != nullptr) dispatch(effect, vst::effClose);
    watch.stop();
    EXPECT_EQ(effect, nullptr) << "allocation " << k << " of " << needed << " failed";
    EXPECT_EQ(outstanding.load(), 0) << "allocation " << k << " of " << needed << " failed";
  }
  // The library is still fine afterwards.
  vst::AEffect *effect = create();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->numParams, paramCount);
  dispatch(effect, vst::effClose);
#endif
}

} // namespace
