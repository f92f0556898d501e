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
#include "link/link_publisher.h"
#include "link/link_reader.h"

namespace cobaltmouth {

namespace {

constexpr std::string_view kBusChoices[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
constexpr std::string_view kOutputChoices[] = {"Pass", "Mute"};

using K = tov::ParamKind;
// clang-format off
constexpr tov::ParamSpec kParamTable[] = {
  // id        name      unit  kind       min  max  default         log    dec comment, choices
  tov::routing({"bus",    "Bus",    "",   K::Choice,   0,   3,  0,               false, 2, "Link bus the input is published on", kBusChoices}),
  {"level",  "Level",  "dB", K::Float,  -24,  12,  0,               false, 1, "Level of the published audio"},
  tov::routing({"output", "Output", "",   K::Choice,   0,   1,  CobaltmouthSend::kPass, false, 2, "Whether the plug-in's own output passes its input or is muted", kOutputChoices}),
};
// clang-format on
static_assert(tov::parameterTableIsSound(kParamTable));
static_assert(std::size(kParamTable) == CobaltmouthSend::kParamCount);

// What the sender reports after every block: whether it publishes, and who holds its bus.
enum MeterIndex : int { kBusStatusMeter, kBusHolderMeter };
constexpr tov::MeterSpec kMeterTable[] = {
    {"busstatus", "Bus Status", "", 0, 2,
     "Publishing on its bus, waiting for the sender that holds it, or off",
     audiolink::kSenderStatusTexts},
    {"busholder",
     "Bus Holder",
     "",
     0,
     4194304,
     "Process id of the sender holding the bus, 0 when none",
     {},
     true},
};

void declareParameters(tov::Plugin &plugin) {
  for (const tov::ParamSpec &spec : kParamTable) plugin.addParameter(spec);
  for (const tov::MeterSpec &spec : kMeterTable) plugin.addMeter(spec);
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

CobaltmouthSend::CobaltmouthSend() : segment_(linkHold_.segment), claim_(segment_) { describe(); }

CobaltmouthSend::CobaltmouthSend(audiolink::LinkSegment *segment)
    : linkHold_(nullptr), segment_(segment), claim_(segment) {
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
  claim_.want(currentBus());
}

CobaltmouthSend::~CobaltmouthSend() = default;

void CobaltmouthSend::prepare(int, double) { gainSettled_ = false; }

void CobaltmouthSend::parameterChanged(int index, float) {
  // The claim moves with the bus; atomics only, so the audio thread may do it too.
  if (index == kBus) claim_.want(currentBus());
}

void CobaltmouthSend::switchedOn() { claim_.switchOn(); }

void CobaltmouthSend::switchedOff() { claim_.switchOff(); }

int CobaltmouthSend::currentBus() const {
  return static_cast<int>(std::lround(plainValue(kBus))) + 1;
}

void CobaltmouthSend::reset() { gainSettled_ = false; }

// ---- audio thread: nothing below allocates, locks or throws ----

void CobaltmouthSend::render(const tov::ProcessBlock &block) {
  const int frames = block.numFrames;
  const bool mute = std::lround(plainValue(kOutput)) == kMute;
  const int bus = currentBus();
  // Renewing the claim each block keeps the bus; a waiting sender takes it here once free.
  const bool publish = segment_ != nullptr && bus == claim_.renew(audiolink::monotonicClockNs());
  setMeter(kBusStatusMeter, static_cast<float>(claim_.status()));
  setMeter(kBusHolderMeter, static_cast<float>(claim_.holder()));
  if (publish && frames > 0) {
    const float gain = tov::dbToGain(plainValue(kLevel));
    const float from = gainSettled_ ? lastGain_ : gain;
    const float step = (gain - from) / static_cast<float>(frames);
    const float *left = channelOrNull(block, 0);
    const float *right = channelOrNull(block, 1);
    for (int offset = 0; offset < frames; offset += audiolink::kSlotFrames) {
      const int pieceFrames = std::min(frames - offset, audiolink::kSlotFrames);
      publishPiece(bus, left, right, offset, pieceFrames, from + step * static_cast<float>(offset),
                   step, block);
    }
    lastGain_ = gain;
    gainSettled_ = true;
  }
  writeOutput(block, mute);
}

void CobaltmouthSend::publishPiece(int bus, const float *left, const float *right, int offset,
                                   int frames, float gainFrom, float gainStep,
                                   const tov::ProcessBlock &block) {
  scaleInto(scaledLeft_, left == nullptr ? nullptr : left + offset, frames, gainFrom, gainStep);
  scaleInto(scaledRight_, right == nullptr ? nullptr : right + offset, frames, gainFrom, gainStep);
  audiolink::LinkBlock piece;
  piece.left = scaledLeft_;
  piece.right = scaledRight_;
  piece.frames = frames;
  piece.hasPosition = block.timeInfoValid;
  piece.samplePosition = block.timeInfoValid ? block.samplePosition + offset : 0.0;
  audiolink::publishBlock(segment_, bus, piece);
}

// runBlock has cleared every output that is not in place; pass copies the input
// over with denormal samples as zero (so a denormal input slows nothing after the plug-in),
// mute silences what is in place.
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
