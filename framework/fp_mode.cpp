// SPDX-License-Identifier: MIT
#include "framework/fp_mode.h"

namespace tov {

// ORs the flush bits into the saved control word, leaving its other bits unchanged.
FlushToZeroScope::FlushToZeroScope() : saved_(readFloatControl()) {
  writeFloatControl(saved_ | kFlushToZeroBits);
}

FlushToZeroScope::~FlushToZeroScope() { writeFloatControl(saved_); }

} // namespace tov
