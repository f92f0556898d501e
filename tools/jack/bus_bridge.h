// SPDX-License-Identifier: MIT
// The link's buses as JACK audio: for each bus, what its sender publishes comes out as one
// stereo signal, and one stereo signal goes in and is published on it as a sender does,
// holding the bus by the claim rules while the input is connected.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "link/link_bus_claim.h"
#include "link/link_layout.h"
#include "link/link_reader.h"

namespace jackrig {

inline constexpr int kBridgeBuses = 4;

// One bus's audio in one cycle.
struct BridgeBusAudio {
  float *outLeft = nullptr; // what the bus carries
  float *outRight = nullptr;
  const float *inLeft = nullptr; // to publish; null while nothing is connected
  const float *inRight = nullptr;
};

class BusBridge {
public:
  // Maps the link file; null, with a reason, when there is none.
  static std::unique_ptr<BusBridge> open(int maxFrames, std::string &error);
  ~BusBridge();
  BusBridge(const BusBridge &) = delete;
  BusBridge &operator=(const BusBridge &) = delete;

  // Audio thread: one cycle of `frames` (1 to 2048) on every bus. Each bus is published
  // before it is read, so a signal sent in comes out again in the same cycle. Allocates
  // nothing, takes no lock.
  void process(const std::array<BridgeBusAudio, kBridgeBuses> &buses, int frames);

private:
  explicit BusBridge(audiolink::LinkSegment *segment);

  audiolink::LinkSegment *segment_;
  std::array<std::unique_ptr<audiolink::BusClaim>, kBridgeBuses> claims_;
  std::array<std::unique_ptr<audiolink::LinkReader>, kBridgeBuses> readers_;
};

} // namespace jackrig
