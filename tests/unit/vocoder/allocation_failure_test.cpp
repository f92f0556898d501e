// prepare when the carrier buffers cannot be allocated: nothing reaches the host, and the
// instance renders nothing until a later prepare succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "vocoder_fixture.h"

namespace {
bool failAllocations = false;
}

void *operator new(std::size_t size) {
  if (failAllocations) throw std::bad_alloc();
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace vocoder_test {
namespace {

TEST(EngineAllocation, FailedPrepareRendersNothing) {
  Engine e(256);
  e.set(cobaltmouth::kSource, 2);
  failAllocations = true;
  EXPECT_NO_THROW(e.plugin.prepare(1 << 20, 44100.0));
  failAllocations = false;
  EXPECT_TRUE(e.plugin.carrierLeft.empty());
  EXPECT_TRUE(e.plugin.carrierRight.empty());
  const Stereo out = e.render(speechLike(256));
  EXPECT_EQ(out.left, constant(256, kUntouched));
  EXPECT_EQ(out.right, constant(256, kUntouched));

  e.plugin.prepare(256, 44100.0);
  const Stereo again = e.render(speechLike(256));
  EXPECT_NE(again.left, constant(256, kUntouched));
}

} // namespace
} // namespace vocoder_test
