// SPDX-License-Identifier: MIT
#include "sender/cobaltmouth_send.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "framework/four_cc.h"
#include "framework/units.h"
#include "sender/parameter_table.h"

namespace cobaltmouth {

namespace {

using send::kParamTable;
// The class's names for the parameters and output modes are the table's.
static_assert(int{CobaltmouthSend::kBus} == send::kBus &&
              int{CobaltmouthSend::kLevel} == send::kLevel &&
              int{CobaltmouthSend::kOutput} == send::kOutput &&
              int{CobaltmouthSend::kParamCount} == send::kParamCount &&
              int{CobaltmouthSend::kPass} == send::kPass &&
              int{CobaltmouthSend::kMute} == send::kMute);

void declareParameters(tov::Plugin &plugin) {
  for (const tov::ParamSpec &spec : kParamTable) plugin.addParameter(spec);
}

const float *channelOrNull(const tov::ProcessBlock &block, int channel) {
  if (block.inputs == nullptr || channel >= block.numInputs) return nullptr;
  return block.inputs[channel];
}

// Fills `out` with `in` times a gain that starts at `gain` and grows by `step` per frame;
// a missing input channel publishes silence.
void scaleInto(float *out, const float *in, int frames, float gain, float step) {
  if (in == nullptr) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  for (int i = 0; i < frames; ++i) out[i] = in[i] * (gain + step * static_cast<float>(i));
}

} // namespace

CobaltmouthSend::CobaltmouthSend() : publisher_(linkHold_.segment) { describe(); }

CobaltmouthSend::CobaltmouthSend(audiolink::LinkSegment *segment)
    : linkHold_(nullptr), publisher_(segment) {
  describe();
}

void CobaltmouthSend::describe() {
  tov::PluginIdentity identity;
  identity.name = "Cobaltmouth Send";
  identity.vendor = "ZEMBRA7";
  identity.uniqueId = tov::fourCC('Z', 'C', 'm', 's');
  identity.version = 1000;
  setIdentity(identity);
  declareParameters(*this);
  publisher_.declareMeters(*this);
  publisher_.want(currentBus());
}

CobaltmouthSend::~CobaltmouthSend() = default;

void CobaltmouthSend::prepare(int, double) { ramp_.restart(); }

void CobaltmouthSend::parameterChanged(int index, float) {
  // The claim moves with the bus; atomics only, so the audio thread may do it too.
  if (index == kBus) publisher_.want(currentBus());
}

void CobaltmouthSend::switchedOn() { publisher_.switchOn(); }

void CobaltmouthSend::switchedOff() { publisher_.switchOff(); }

int CobaltmouthSend::currentBus() const {
  return static_cast<int>(std::lround(plainValue(kBus))) + 1;
}

void CobaltmouthSend::reset() { ramp_.restart(); }

// ---- audio thread: nothing below allocates, locks or throws ----

void CobaltmouthSend::render(const tov::ProcessBlock &block) {
  const int frames = block.numFrames;
  const bool mute = std::lround(plainValue(kOutput)) == kMute;
  const int bus = currentBus();
  const bool publish = publisher_.renew(bus, *this);
  if (publish && frames > 0) {
    ramp_.begin(tov::dbToGain(plainValue(kLevel)), frames);
    const float *left = channelOrNull(block, 0);
    const float *right = channelOrNull(block, 1);
    for (int offset = 0; offset < frames; offset += audiolink::kSlotFrames) {
      const int pieceFrames = std::min(frames - offset, audiolink::kSlotFrames);
      const float from = ramp_.at(offset);
      scaleInto(scaledLeft_, left == nullptr ? nullptr : left + offset, pieceFrames, from,
                ramp_.step());
      scaleInto(scaledRight_, right == nullptr ? nullptr : right + offset, pieceFrames, from,
                ramp_.step());
      publisher_.publishPiece(bus, scaledLeft_, scaledRight_, offset, pieceFrames, block);
    }
    ramp_.end();
  }
  writeOutput(block, mute);
}

// runBlock has cleared every output (and hands render none that shares an input's buffer);
// pass copies the input over with denormal samples as zero (so a denormal input slows
// nothing after the plug-in), mute silences what a direct caller passes in place.
void CobaltmouthSend::writeOutput(const tov::ProcessBlock &block, bool mute) const {
  if (block.outputs == nullptr) return;
  const size_t bytes = static_cast<size_t>(block.numFrames) * sizeof(float);
  for (int c = 0; c < block.numOutputs; ++c) {
    float *out = block.outputs[c];
    if (out == nullptr) continue;
    const float *in = channelOrNull(block, c);
    if (mute) {
      if (out == in) std::memset(out, 0, bytes);
    } else if (in != nullptr) {
      for (int i = 0; i < block.numFrames; ++i) {
        const float x = in[i];
        out[i] = std::fabs(x) < FLT_MIN ? std::copysign(0.0f, x) : x;
      }
    }
  }
}

} // namespace cobaltmouth
