// SPDX-License-Identifier: MIT
// The engine's lifecycle: construction, prepare and reset.
#include "vocoder/vocoder_engine.h"

#include "framework/units.h"

namespace cobaltmouth {

VocoderEngine::VocoderEngine(audiolink::LinkSegment *segment) : linkReader_(segment) {
  linkReader_.reset();
}

void VocoderEngine::prepare(int maxBlockSize, double rate) {
  // A rate that is not a usable number of samples per second leaves the current one. Far
  // above any audio interface's rate the filter design loses its precision.
  if (rate > 1.0 && rate <= tov::kHighestSampleRate) sampleRate_ = static_cast<float>(rate);
  if (carrierLeft_.empty() || carrierRight_.empty()) {
    try {
      carrierLeft_.assign(kCarrierFrames, 0.0f);
      carrierRight_.assign(kCarrierFrames, 0.0f);
    } catch (...) {
      // Empty buffers keep render from writing anything until a later prepare succeeds.
      std::vector<float>().swap(carrierLeft_);
      std::vector<float>().swap(carrierRight_);
    }
  }
  linkReader_.reset();
  linkReader_.expectBlocks(maxBlockSize > 64 ? maxBlockSize : 64);
  reset();
}

void VocoderEngine::reset() {
  bandState_.bandFilters.clearStates();
  for (int j = 0; j < kMaxBands; ++j) {
    bandState_.bandEnv[j] = 0.0f;
    bandState_.heldEnv[j] = 0.0f;
  }
  for (int s = 0; s < 2; ++s) {
    micState_.detectorHighPass[s].clearState();
    micState_.hissHighPass[s].clearState();
  }
  micState_.sibilanceEnv = 0.0f;
  micState_.levelEnv = 0.0f;
  micState_.gateGain = 0.0f;
  meterPeaks_ = {0.0f, 0.0f, 0.0f, kMeterRefreshFrames};
  micState_.noiseState = 777;
  holdActive_ = false;
  towardsBus_ = 0.0f;
  designCurrent_ = false;
}

} // namespace cobaltmouth
