// SPDX-License-Identifier: MIT
#include "link_fixture.h"

#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "link/link_publisher.h"
#include "link/link_segment.h"

namespace linktest {

// Supplies the link tests with throwaway directories, mapped segments and sample data that can be
// computed again. A publishing helper reads the bus's publish count, builds the block for the
// number after it and hands it to the publisher; the caller passes the returned number to
// matchesPattern, which recomputes the samples, so no expected data is stored. This holds only
// while one publisher at a time writes the bus. The counting helpers need no number: their check
// rests on how the two channels relate.
TempDir::TempDir() {
  char name[] = "/tmp/cobaltmouth-link-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
  names_.emplace_back(audiolink::kLinkFileName); // any directory may come to hold one
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  if (!std::filesystem::exists(path_, ignored)) return;
  // The directory goes last because it can only be removed once empty; a name never created or
  // handed out twice does no harm here.
  for (auto name = names_.rbegin(); name != names_.rend(); ++name)
    std::filesystem::remove(path_ + "/" + *name, ignored);
  std::filesystem::remove(path_, ignored);
}

TempSegment::TempSegment() {
  const char *directories[] = {dir_.path().c_str(), nullptr};
  segment_ = audiolink::openLinkSegmentIn(directories);
  // Throwing here still removes the directory: dir_ is already constructed, so its destructor runs
  // although this object's does not.
  if (segment_ == nullptr) throw std::runtime_error("no link segment in " + dir_.path());
}

TempSegment::~TempSegment() { audiolink::closeLinkSegment(segment_); }

float patternSample(int bus, uint32_t k, int channel, int index) {
  // Bus 1, publication 1, index 0 gives 4099 + 2000029 = 2004128 on the left and 1000003 more,
  // 3004131, on the right.
  const uint32_t value = k * 4099u + static_cast<uint32_t>(index) * 7u +
                         static_cast<uint32_t>(channel) * 1000003u +
                         static_cast<uint32_t>(bus) * 2000029u;
  return static_cast<float>(value % 8388608u);
}

PatternBlock::PatternBlock(int bus, uint32_t k, int frames)
    : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {
  for (int i = 0; i < frames; ++i) {
    left[static_cast<size_t>(i)] = patternSample(bus, k, 0, i);
    right[static_cast<size_t>(i)] = patternSample(bus, k, 1, i);
  }
}

namespace {
uint32_t nextPublication(audiolink::LinkSegment *segment, int bus) {
  return segment->buses[bus - 1].publishCount + 1;
}
} // namespace

uint32_t publishPatternStamped(audiolink::LinkSegment *segment, int bus, int frames,
                               uint64_t timestampNs) {
  const PatternBlock block(bus, nextPublication(segment, bus), frames);
  return audiolink::publishBlockStamped(
      segment, bus, {block.left.data(), block.right.data(), frames}, timestampNs);
}

uint32_t publishPattern(audiolink::LinkSegment *segment, int bus, int frames, bool hasPosition,
                        double samplePosition) {
  const PatternBlock block(bus, nextPublication(segment, bus), frames);
  return audiolink::publishBlock(
      segment, bus,
      {block.left.data(), block.right.data(), frames, hasPosition, samplePosition, 0.0f});
}

bool matchesPattern(int bus, uint32_t k, const float *left, const float *right, int frames) {
  for (int i = 0; i < frames; ++i) {
    if (left[i] != patternSample(bus, k, 0, i) || right[i] != patternSample(bus, k, 1, i))
      return false;
  }
  return true;
}

// Frame 0 gives 1, frame 8388607 gives 8388608 and the next frame 1 again; 0 never occurs, so a
// zero pair can only be silence.
float countingValue(int64_t frame) { return static_cast<float>(frame % 8388608 + 1); }

CountingBlock::CountingBlock(int64_t first, int frames)
    : left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames)) {
  for (int i = 0; i < frames; ++i) {
    left[static_cast<size_t>(i)] = countingValue(first + i);
    right[static_cast<size_t>(i)] = -countingValue(first + i);
  }
}

int countingDamage(const float *left, const float *right, int frames) {
  int damaged = 0;
  bool tail = false;
  for (int i = 0; i < frames; ++i) {
    if (left[i] == 0.0f && right[i] == 0.0f) {
      // (5, -5) passes; (5, -6) and (-5, 5) are damage, and so is (7, -7) once a zero pair has
      // been seen.
      tail = true;
    } else if (tail || right[i] != -left[i] || left[i] < 0.0f) {
      ++damaged;
    }
  }
  return damaged;
}

} // namespace linktest
