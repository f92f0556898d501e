// SPDX-License-Identifier: MIT
// The values a plug-in reports after every block: one atomic cell each, written by render
// and read by the binding, so a host thread may read them too.
#include <algorithm>

#include "framework/plugin.h"

namespace tov {

int Plugin::addMeter(const MeterSpec &spec) {
  meters_.push_back(spec);
  try {
    meterValues_.push_back(std::make_unique<std::atomic<float>>(spec.min));
  } catch (...) {
    meters_.pop_back();
    throw;
  }
  return static_cast<int>(meters_.size()) - 1;
}

void Plugin::setMeter(int index, float value) {
  if (index < 0 || index >= meterCount()) return;
  const MeterSpec &spec = meters_[static_cast<size_t>(index)];
  // A NaN becomes the lowest value; the rest is held inside the declared range.
  const float held = value == value ? std::clamp(value, spec.min, spec.max) : spec.min;
  meterValues_[static_cast<size_t>(index)]->store(held, std::memory_order_relaxed);
}

void Plugin::setMeters(int first, const float *values, int count) {
  for (int i = 0; i < count; ++i) setMeter(first + i, values[i]);
}

float Plugin::meterValue(int index) const {
  if (index < 0 || index >= meterCount()) return 0.0f;
  return meterValues_[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
}

} // namespace tov
