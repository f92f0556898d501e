// SPDX-License-Identifier: MIT
// The entry sequence under allocation failure: every allocation it makes is failed in turn,
// and each failure must give the host a null record with all memory released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "vst2/vst_abi.h"

extern "C" vst::AEffect *VSTPluginMain(vst::HostCallback hostCallback);

namespace {

// Allocation accounting for this test program. `newCountdown` fails the allocation that
// finds it at 0; negative means never fail.
long newCountdown = -1;
bool newFailed = false;
long liveNews = 0;
long newCalls = 0;
bool failCalloc = false;

void *allocate(std::size_t size) {
  if (newCountdown == 0) {
    newCountdown = -1;
    newFailed = true;
    throw std::bad_alloc();
  }
  if (newCountdown > 0) --newCountdown;
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++liveNews;
  ++newCalls;
  return p;
}

void release(void *p) {
  if (p == nullptr) return;
  --liveNews;
  std::free(p);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }

// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker's --wrap=calloc gives
extern "C" void *__real_calloc(std::size_t count, std::size_t size);
extern "C" void *__wrap_calloc(std::size_t count, std::size_t size) {
  if (failCalloc) return nullptr;
  return __real_calloc(count, size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

intptr_t versionHost(vst::AEffect *, int32_t opcode, int32_t, intptr_t, void *, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

intptr_t versionlessHost(vst::AEffect *, int32_t, int32_t, intptr_t, void *, float) { return 0; }

void closeEffect(vst::AEffect *effect) {
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST(EntryFailure, EveryFailedAllocationYieldsNullAndLeaksNothing) {
  long failurePoints = 0;
  for (long k = 0; k < 100000; ++k) {
    const long before = liveNews;
    newFailed = false;
    newCountdown = k;
    vst::AEffect *effect = VSTPluginMain(&versionHost);
    newCountdown = -1;
    if (!newFailed) {
      ASSERT_NE(effect, nullptr) << "no failure injected at allocation " << k;
      closeEffect(effect);
      EXPECT_EQ(liveNews, before);
      break;
    }
    EXPECT_EQ(effect, nullptr) << "allocation " << k << " failed but a record came back";
    EXPECT_EQ(liveNews, before) << "allocation " << k << " failed and memory leaked";
    ++failurePoints;
  }
  // Construction declares 21 parameters and 10 programs: many allocations can fail.
  EXPECT_GT(failurePoints, 40);
}

TEST(EntryFailure, FailedRecordAllocationDeletesTheInstance) {
  const long before = liveNews;
  failCalloc = true;
  vst::AEffect *effect = VSTPluginMain(&versionHost);
  failCalloc = false;
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(liveNews, before);
}

TEST(EntryFailure, HostWithoutVersionCausesNoAllocation) {
  const long calls = newCalls;
  EXPECT_EQ(VSTPluginMain(&versionlessHost), nullptr);
  EXPECT_EQ(newCalls, calls);
}

TEST(EntryFailure, NullCallbackYieldsABoundInstance) {
  vst::AEffect *effect = VSTPluginMain(nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_NE(effect->object, nullptr);
  closeEffect(effect);
}

} // namespace
