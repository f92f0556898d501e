// SPDX-License-Identifier: MIT
// Shared pieces of the link tests: private directories and segments, and a sample pattern
// that tells every publication apart, so a copy mixing two blocks shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/link_layout.h"

namespace linktest {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The path of `name` in the directory; the name is remembered for the removal.
  std::string file(const char *name) const {
    names_.emplace_back(name);
    return path_ + "/" + name;
  }
  std::string linkFile() const { return file(audiolink::kLinkFileName); }

private:
  std::string path_;
  // Names handed out: a 32-bit program under an emulator may be unable to list a directory
  // of a 64-bit file system (its directory offsets overflow), so removal goes by name too.
  mutable std::vector<std::string> names_;
};

// A link segment opened in a private directory; unmapped at the end.
class TempSegment {
public:
  TempSegment();
  ~TempSegment();
  TempSegment(const TempSegment &) = delete;
  TempSegment &operator=(const TempSegment &) = delete;

  audiolink::LinkSegment *get() const { return segment_; }
  audiolink::LinkBus &bus(int number) const { return segment_->buses[number - 1]; }
  audiolink::LinkSlot &slot(int number, uint32_t publication) const {
    return bus(number).slots[(publication - 1) % audiolink::kSlotCount];
  }

private:
  TempDir dir_;
  audiolink::LinkSegment *segment_;
};

// Sample `index` of `channel` (0 left, 1 right) in the pattern block of publication k on
// `bus`: an integer below 2^23, exact as a float.
float patternSample(int bus, uint32_t k, int channel, int index);

// Both channels of a pattern block.
struct PatternBlock {
  PatternBlock(int bus, uint32_t k, int frames);
  std::vector<float> left;
  std::vector<float> right;
};

// Publishes the pattern block for the bus's next publication (stamped now unless given)
// and returns its publication number.
uint32_t publishPattern(audiolink::LinkSegment *segment, int bus, int frames,
                        bool hasPosition = false, double samplePosition = 0.0);
uint32_t publishPatternStamped(audiolink::LinkSegment *segment, int bus, int frames,
                               uint64_t timestampNs);

// True when the first `frames` samples of both buffers are publication k's pattern.
bool matchesPattern(int bus, uint32_t k, const float *left, const float *right, int frames);

// The counting stream: frame i carries a value of its own on the left (1 to 2^23, then
// round again) and its negative on the right, so a copy mixing two slots shows in every frame.
float countingValue(int64_t frame);
struct CountingBlock {
  CountingBlock(int64_t first, int frames);
  std::vector<float> left;
  std::vector<float> right;
};

// Frames of a delivered read that no copy of the counting stream gives: a pair that is not
// (v, -v) (a crossfade keeps that), or carrier after the first zero frame.
int countingDamage(const float *left, const float *right, int frames);

} // namespace linktest
