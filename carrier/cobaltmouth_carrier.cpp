// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier's construction, its settings and its block rendering.
#include "carrier/cobaltmouth_carrier.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "carrier/factory_programs.h"
#include "carrier/parameter_table.h"
#include "framework/four_cc.h"
#include "framework/units.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"

namespace cobaltmouth::carrier {

namespace {

// One full voice is well below full scale, so a chord of eight rarely clips.
constexpr float kVoiceMix = 0.3f;

// What the instrument reports after every block: whether it publishes, and who holds its
// bus.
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
  for (const uint8_t bits : kLockBits) plugin.mpeLockMask.push_back(bits);
  // The host's MPE switch is the "MPE" parameter itself: while on, programs keep the zone.
  plugin.mpeRoles.mpeSwitchParam = kMpe;
  plugin.mpeRoles.mpeEnabledParam = kMpe;
  plugin.mpeRoles.mpeZoneParam = kMpeZone;
  plugin.mpeRoles.mpeChannelsParam = kMpeChannels;
  plugin.mpeRoles.mpeBendRangeParam = kMpeBendRange;
  plugin.mpeRoles.lockSwitchParam = kKeepBus;
}

} // namespace

CobaltmouthCarrier::CobaltmouthCarrier() : segment_(linkHold_.segment), claim_(segment_) {
  describe();
}

CobaltmouthCarrier::CobaltmouthCarrier(audiolink::LinkSegment *segment)
    : linkHold_(nullptr), segment_(segment), claim_(segment) {
  describe();
}

void CobaltmouthCarrier::describe() {
  name = "Cobaltmouth Carrier";
  vendor = "ZEMBRA7";
  uniqueId = tov::fourCC('Z', 'C', 'm', 'c');
  version = 1000;
  isInstrument = true;
  receivesMidi = true;
  numInputs = 0;
  numOutputs = 2;
  declareParameters(*this);
  for (const tov::MeterSpec &spec : kMeterTable) addMeter(spec);
  addProgramTable(kProgramNames, kProgramValues);
  claim_.want(currentBus());
}

CobaltmouthCarrier::~CobaltmouthCarrier() = default;

void CobaltmouthCarrier::prepare(int, double sampleRate) {
  // A rate that is not a usable number of samples per second leaves the current one; so does
  // one far above any audio interface's, where glide and envelope frame counts would overflow.
  if (sampleRate > 1.0 && sampleRate <= kHighestSampleRate)
    voices_.setSampleRate(static_cast<float>(sampleRate));
  reset();
}

void CobaltmouthCarrier::parameterChanged(int index, float) {
  // The claim moves with the bus; atomics only, so the audio thread may do it too.
  if (index == kBus) claim_.want(currentBus());
}

void CobaltmouthCarrier::switchedOn() { claim_.switchOn(); }

void CobaltmouthCarrier::switchedOff() { claim_.switchOff(); }

int CobaltmouthCarrier::currentBus() const {
  return static_cast<int>(std::lround(plainValue(kBus))) + 1;
}

void CobaltmouthCarrier::reset() {
  voices_.reset();
  gainSettled_ = false;
}

VoiceSettings CobaltmouthCarrier::readSettings() const {
  VoiceSettings s;
  s.wave = static_cast<Wave>(std::clamp(static_cast<int>(std::lround(plainValue(kWave))), 0, 2));
  s.pulseWidth = plainValue(kPulseWidth) / 100.0f;
  s.detuneCents = plainValue(kDetune);
  s.noise = plainValue(kNoise) / 100.0f;
  s.envelope.attackSeconds = plainValue(kAttack) / 1000.0f;
  s.envelope.decaySeconds = plainValue(kDecay) / 1000.0f;
  s.envelope.sustain = plainValue(kSustain) / 100.0f;
  s.envelope.releaseSeconds = plainValue(kRelease) / 1000.0f;
  s.glideSeconds = plainValue(kGlide) / 1000.0f;
  s.bendRange = static_cast<int>(std::lround(plainValue(kBendRange)));
  s.mpe = readMpeSettings();
  return s;
}

// ---- audio thread: nothing below allocates, locks or throws ----

void CobaltmouthCarrier::render(const tov::ProcessBlock &block) {
  const int frames = block.numFrames;
  if (frames <= 0) return;
  voices_.configure(readSettings());
  const float gain = kVoiceMix * tov::dbToGain(plainValue(kLevel));
  const float from = gainSettled_ ? lastGain_ : gain;
  const float step = (gain - from) / static_cast<float>(frames);
  const int bus = currentBus();
  // Renewing the claim each block keeps the bus; a waiting instrument takes it here once free.
  const bool publish = segment_ != nullptr && bus == claim_.renew(audiolink::monotonicClockNs());
  setMeter(kBusStatusMeter, static_cast<float>(claim_.status()));
  setMeter(kBusHolderMeter, static_cast<float>(claim_.holder()));
  int nextEvent = 0;
  for (int offset = 0; offset < frames; offset += audiolink::kSlotFrames) {
    const int pieceFrames = std::min(frames - offset, audiolink::kSlotFrames);
    renderPiece(block, offset, pieceFrames, nextEvent);
    for (int i = 0; i < pieceFrames; ++i) piece_[i] *= from + step * static_cast<float>(offset + i);
    if (publish) {
      audiolink::LinkBlock published;
      published.left = piece_;
      published.right = piece_;
      published.frames = pieceFrames;
      published.hasPosition = block.timeInfoValid;
      published.samplePosition = block.timeInfoValid ? block.samplePosition + offset : 0.0;
      audiolink::publishBlock(segment_, bus, published);
    }
    // Muted, the outputs keep the silence the block driver cleared them to.
    if (std::lround(plainValue(kOutput)) == kMute || block.outputs == nullptr) continue;
    for (int c = 0; c < block.numOutputs; ++c)
      if (float *out = block.outputs[c])
        std::memcpy(out + offset, piece_, static_cast<size_t>(pieceFrames) * sizeof(float));
  }
  lastGain_ = gain;
  gainSettled_ = true;
}

// Renders frames [offset, offset + frames) of the block into piece_, taking each MIDI
// message at its frame.
void CobaltmouthCarrier::renderPiece(const tov::ProcessBlock &block, int offset, int frames,
                                     int &nextEvent) {
  const int end = offset + frames;
  int at = offset;
  while (at < end) {
    while (nextEvent < block.numEvents && block.events[nextEvent].frameOffset <= at) {
      const tov::MidiMessage &message = block.events[nextEvent++];
      voices_.handleMidi(message.data, message.length);
    }
    int until = end;
    if (nextEvent < block.numEvents) until = std::min(end, block.events[nextEvent].frameOffset);
    voices_.render(piece_ + (at - offset), until - at);
    at = until;
  }
}

} // namespace cobaltmouth::carrier
