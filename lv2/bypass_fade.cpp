// SPDX-License-Identifier: MIT
#include "lv2/bypass_fade.h"

#include <cmath>
#include <cstring>

#include "framework/fp_mode.h"

namespace tov::lv2 {

namespace {

float towards(float from, float to, float by) {
  return from < to ? std::fmin(from + by, to) : std::fmax(from - by, to);
}

} // namespace

void BypassFade::prepare(size_t channels, size_t frames, int32_t fadeFrames) {
  dry_.assign(channels, std::vector<float>(frames, 0.0f));
  step_ = 1.0f / static_cast<float>(fadeFrames > 0 ? fadeFrames : 1);
  fresh_ = true;
}

// ---- audio thread: nothing below allocates, locks or throws ----

void BypassFade::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!fresh_) return;
  fresh_ = false;
  gain_ = enabled ? 1.0f : 0.0f;
}

void BypassFade::keepDry(float *const *inputs, size_t count, int32_t frames) {
  if (!needsDry()) return;
  const auto bytes = static_cast<size_t>(frames) * sizeof(float);
  for (size_t c = 0; c < dry_.size(); ++c) {
    if (c < count && inputs[c] != nullptr)
      std::memcpy(dry_[c].data(), inputs[c], bytes);
    else
      std::memset(dry_[c].data(), 0, bytes);
  }
}

void BypassFade::mix(float *const *outputs, size_t count, int32_t frames) {
  if (!needsDry()) return;
  // As in render: denormal samples count as zero, and cost no slow arithmetic.
  const FlushToZeroScope flushToZero;
  const float target = enabled_ ? 1.0f : 0.0f;
  float gain = gain_;
  for (size_t c = 0; c <= count; ++c) {
    gain = gain_;
    // The last pass, past the outputs, only advances the fade.
    float *out = c < count ? outputs[c] : nullptr;
    const float *dry = c < dry_.size() ? dry_[c].data() : nullptr;
    for (int32_t k = 0; k < frames; ++k) {
      gain = towards(gain, target, step_);
      if (out == nullptr) continue;
      const float in = dry != nullptr ? dry[k] : 0.0f;
      // The ends are exact: the dry input alone, or the plug-in's output untouched.
      out[k] = gain <= 0.0f ? in : gain >= 1.0f ? out[k] : in + gain * (out[k] - in);
    }
  }
  gain_ = gain;
}

} // namespace tov::lv2
