// SPDX-License-Identifier: MIT
#include "bus_bridge.h"

#include "link/link_publisher.h"

namespace jackrig {

BusBridge::BusBridge(audiolink::LinkSegment *segment) : segment_(segment) {
  for (int b = 0; b < kBridgeBuses; ++b) {
    claims_[static_cast<size_t>(b)] = std::make_unique<audiolink::BusClaim>(segment);
    readers_[static_cast<size_t>(b)] = std::make_unique<audiolink::LinkReader>(segment);
  }
}

BusBridge::~BusBridge() {
  for (auto &claim : claims_) claim.reset();
  audiolink::releaseLinkSegment(segment_);
}

std::unique_ptr<BusBridge> BusBridge::open(int maxFrames, std::string &error) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  if (segment == nullptr) {
    error = "cannot open the audio link (cobaltmouth-info --link says why)";
    return nullptr;
  }
  std::unique_ptr<BusBridge> bridge(new BusBridge(segment));
  for (auto &reader : bridge->readers_) reader->expectBlocks(maxFrames);
  return bridge;
}

void BusBridge::process(const std::array<BridgeBusAudio, kBridgeBuses> &buses, int frames) {
  for (int b = 0; b < kBridgeBuses; ++b) {
    const BridgeBusAudio &audio = buses[static_cast<size_t>(b)];
    const int bus = b + 1;
    audiolink::BusClaim &claim = *claims_[static_cast<size_t>(b)];
    if (audio.inLeft != nullptr && audio.inRight != nullptr) {
      if (claim.claim(bus) == audiolink::ClaimResult::Claimed) {
        audiolink::LinkBlock block;
        block.left = audio.inLeft;
        block.right = audio.inRight;
        block.frames = frames;
        audiolink::publishBlock(segment_, bus, block);
      }
    } else if (claim.bus() == bus) {
      claim.release(); // disconnected: the bus is free for another sender at once
    }
    // A reader with no transport of ours: it follows the newest frames, a margin of the
    // largest block behind, which is no delay for a block published just before.
    readers_[static_cast<size_t>(b)]->read(bus, audio.outLeft, audio.outRight, frames,
                                           audiolink::ReadTransport{});
  }
}

} // namespace jackrig
