// SPDX-License-Identifier: MIT
#include "publisher/bus_publisher.h"

#include "link/link_publisher.h"

namespace audiolink {

namespace {
// Offsets from firstMeter_ in the row order of kBusMeterTable; reorder both together or the values
// swap meters.
enum BusMeter : int { kBusStatusMeter, kBusHolderMeter };
} // namespace

void BusPublisher::declareMeters(tov::Plugin &plugin) {
  // Read before the loop adds any: with 3 meters already declared, status lands at 3 and holder at
  // 4.
  firstMeter_ = plugin.meterCount();
  for (const tov::MeterSpec &spec : kBusMeterTable) plugin.addMeter(spec);
}

// ---- audio thread: nothing below allocates, locks or throws ----

bool BusPublisher::renew(int bus, tov::Plugin &plugin) {
  // A null segment skips the renewal; the meters below are set either way.
  const bool publish = segment_ != nullptr && bus == claim_.renew(monotonicClockNs());
  plugin.setMeter(firstMeter_ + kBusStatusMeter, static_cast<float>(claim_.status()));
  plugin.setMeter(firstMeter_ + kBusHolderMeter, static_cast<float>(claim_.holder()));
  return publish;
}

void BusPublisher::publishPiece(int bus, const float *left, const float *right, int offset,
                                int frames, const tov::ProcessBlock &block) const {
  LinkBlock piece;
  piece.left = left;
  piece.right = right;
  piece.frames = frames;
  piece.hasPosition = block.timeInfoValid;
  // Each piece carries its own start: offset 64 in a block at sample 1000 gives 1064.
  piece.samplePosition = block.timeInfoValid ? block.samplePosition + offset : 0.0;
  publishBlock(segment_, bus, piece);
}

} // namespace audiolink
