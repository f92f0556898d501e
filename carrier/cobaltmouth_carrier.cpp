// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier's construction, its settings and its block rendering.
#include "carrier/cobaltmouth_carrier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "carrier/factory_programs.h"
#include "carrier/meter_table.h"
#include "carrier/parameter_table.h"
#include "framework/four_cc.h"
#include "framework/midi_bytes.h"
#include "framework/units.h"

namespace cobaltmouth::carrier {

namespace {

static_assert(kVoiceMeterCount == kVoiceCount, "one voice meter per voice");

// One full voice is well below full scale, so a chord of eight rarely clips.
constexpr float kVoiceMix = 0.3f;

void declareParameters(tov::Plugin &plugin) {
  for (const tov::ParamSpec &spec : kParamTable) plugin.addParameter(spec);
  tov::MpeRoles roles;
  // The host's MPE switch is the "MPE" parameter itself: while on, programs keep the zone.
  roles.mpeSwitchParam = kMpe;
  roles.mpeEnabledParam = kMpe;
  roles.mpeZoneParam = kMpeZone;
  roles.mpeChannelsParam = kMpeChannels;
  roles.mpeBendRangeParam = kMpeBendRange;
  roles.lockSwitchParam = kKeepBus;
  plugin.setMpeRoles(roles);
  plugin.setLockBits(std::vector<uint8_t>(std::begin(kLockBits), std::end(kLockBits)));
}

} // namespace

CobaltmouthCarrier::CobaltmouthCarrier() : publisher_(linkHold_.segment) { describe(); }

CobaltmouthCarrier::CobaltmouthCarrier(audiolink::LinkSegment *segment)
    : linkHold_(nullptr), publisher_(segment) {
  describe();
}

void CobaltmouthCarrier::describe() {
  tov::PluginIdentity identity;
  identity.name = "Cobaltmouth Carrier";
  identity.vendor = "ZEMBRA7";
  identity.uniqueId = tov::fourCC('Z', 'C', 'm', 'c');
  identity.version = 1000;
  identity.isInstrument = true;
  setIdentity(identity);
  tov::PluginPorts ports;
  // The microphone: tracked in the follow modes, passed on with "Mic Through".
  ports.audioInputs = 2;
  ports.audioOutputs = 2;
  ports.midiIn = true;
  setPorts(ports);
  declareParameters(*this);
  publisher_.declareMeters(*this);
  for (const tov::MeterSpec &spec : kVoiceMeterTable) addMeter(spec);
  addProgramTable(kProgramNames, kProgramValues);
  publisher_.want(currentBus());
}

CobaltmouthCarrier::~CobaltmouthCarrier() = default;

void CobaltmouthCarrier::prepare(int, double sampleRate) {
  // A rate that is not a usable number of samples per second leaves the current one; so does
  // one far above any audio interface's, where glide and envelope frame counts would overflow.
  if (sampleRate > 1.0 && sampleRate <= tov::kHighestSampleRate) {
    const auto rate = static_cast<float>(sampleRate);
    voices_.setSampleRate(rate);
    tracker_.setSampleRate(rate);
    follow_.setSampleRate(rate);
    vibrato_.setSampleRate(rate);
  }
  reset();
}

void CobaltmouthCarrier::parameterChanged(int index, float) {
  // The claim moves with the bus; atomics only, so the audio thread may do it too.
  if (index == kBus) publisher_.want(currentBus());
}

void CobaltmouthCarrier::switchedOn() { publisher_.switchOn(); }

void CobaltmouthCarrier::switchedOff() { publisher_.switchOff(); }

int CobaltmouthCarrier::currentBus() const {
  return static_cast<int>(std::lround(plainValue(kBus))) + 1;
}

void CobaltmouthCarrier::reset() {
  voices_.reset();
  tracker_.reset();
  follow_.reset();
  chord_.clear();
  vibrato_.restart();
  voices_.setPitchOffset(0.0f);
  sinceFollowUpdate_ = 0;
  wasSilent_ = true;
  ramp_.restart();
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
  s.unison = static_cast<int>(std::lround(plainValue(kUnison)));
  s.spread = plainValue(kSpread) / 100.0f;
  return s;
}

FollowSettings CobaltmouthCarrier::readFollowSettings() const {
  const auto choice = [this](int index, int last) {
    return std::clamp(static_cast<int>(std::lround(plainValue(index))), 0, last);
  };
  FollowSettings s;
  s.mode = static_cast<PlayMode>(choice(kPlay, 3));
  s.key = choice(kKey, 11);
  s.scale = static_cast<Scale>(choice(kScale, kScaleCount - 1));
  s.harmony = choice(kHarmony, kHarmonyCount - 1);
  s.retuneSeconds = plainValue(kRetune) / 1000.0f;
  s.glideSeconds = plainValue(kGlide) / 1000.0f;
  s.holdSeconds = plainValue(kHold) / 1000.0f;
  return s;
}

VibratoSettings CobaltmouthCarrier::readVibratoSettings() const {
  return {plainValue(kVibratoRate), plainValue(kVibratoDepth), plainValue(kVibratoDelay) / 1000.0f};
}

// ---- audio thread: nothing below allocates, locks or throws ----

void CobaltmouthCarrier::render(const tov::ProcessBlock &block) {
  const int frames = block.numFrames;
  if (frames <= 0) return;
  const VoiceSettings settings = readSettings();
  voices_.configure(settings);
  followSettings_ = readFollowSettings();
  vibratoSettings_ = readVibratoSettings();
  // A change of mode lets go of what the last one played; so does a change of unison,
  // which moves the follow modes' notes to other voices.
  if (followSettings_.mode != lastMode_ || settings.unison != lastUnison_) {
    voices_.releaseAll();
    follow_.reset();
    if (followSettings_.mode != lastMode_) chord_.clear();
    lastMode_ = followSettings_.mode;
    lastUnison_ = settings.unison;
  }
  ramp_.begin(kVoiceMix * tov::dbToGain(plainValue(kLevel)), frames);
  // A copy the loops below may keep in registers while they write the pieces.
  const audiolink::LevelRamp ramp = ramp_;
  const int bus = currentBus();
  const bool publish = publisher_.renew(bus, *this);
  int nextEvent = 0;
  for (int offset = 0; offset < frames; offset += audiolink::kSlotFrames) {
    const int pieceFrames = std::min(frames - offset, audiolink::kSlotFrames);
    mixInput(block, offset, pieceFrames);
    renderPiece(block, offset, pieceFrames, nextEvent);
    // A settled level is one value (the ramp's, exactly: its step is zero).
    if (ramp.step() == 0.0f) {
      const float level = ramp.at(offset);
      for (int i = 0; i < pieceFrames; ++i) {
        pieceLeft_[i] *= level;
        pieceRight_[i] *= level;
      }
    } else {
      for (int i = 0; i < pieceFrames; ++i) {
        const float level = ramp.at(offset + i);
        pieceLeft_[i] *= level;
        pieceRight_[i] *= level;
      }
    }
    if (publish) publisher_.publishPiece(bus, pieceLeft_, pieceRight_, offset, pieceFrames, block);
    writeOutputs(block, offset, pieceFrames);
  }
  ramp_.end();
  for (int v = 0; v < kVoiceCount; ++v)
    setMeter(kVoiceMeter + v, voices_.voice(v).envelope.level());
}

void CobaltmouthCarrier::mixInput(const tov::ProcessBlock &block, int offset, int frames) {
  const float *left = block.inputs != nullptr && block.numInputs >= 1 ? block.inputs[0] : nullptr;
  const float *right = block.inputs != nullptr && block.numInputs >= 2 ? block.inputs[1] : nullptr;
  if (left == nullptr) std::swap(left, right);
  for (int i = 0; i < frames; ++i) {
    const int at = offset + i;
    mono_[i] = left == nullptr ? 0.0f : right == nullptr ? left[at] : 0.5f * (left[at] + right[at]);
  }
}

// "Pass" writes the carrier, "Mic Through" the input as it came (in place, it is there
// already), "Mute" silence.
void CobaltmouthCarrier::writeOutputs(const tov::ProcessBlock &block, int offset, int frames) {
  if (block.outputs == nullptr) return;
  const long mode = std::lround(plainValue(kOutput));
  const auto bytes = static_cast<size_t>(frames) * sizeof(float);
  for (int c = 0; c < block.numOutputs; ++c) {
    float *out = block.outputs[c];
    if (out == nullptr) continue;
    const float *in = block.inputs != nullptr && c < block.numInputs ? block.inputs[c] : nullptr;
    if (mode == kPass) {
      std::memcpy(out + offset, c % 2 == 0 ? pieceLeft_ : pieceRight_, bytes);
    } else if (mode == kMicThrough && in != nullptr) {
      if (in != out) std::memmove(out + offset, in + offset, bytes);
    } else {
      std::memset(out + offset, 0, bytes);
    }
  }
}

// Keys: MIDI plays the voices. The follow modes take the notes as the chord to harmonize
// with and leave the voices to the tracked pitch; pedal, bends and the rest still apply.
void CobaltmouthCarrier::takeMidi(const tov::MidiMessage &message, PlayMode mode) {
  if (!tov::isShortMidiMessage(message.data, message.length)) return;
  if (mode == PlayMode::Keys) {
    voices_.handleMidi(message.data, message.length);
    return;
  }
  const int status = message.data[0] & 0xF0;
  const int note = message.length >= 2 ? message.data[1] : 0;
  const int velocity = message.length >= 3 ? message.data[2] : 0;
  if (status == 0x90 && velocity > 0) {
    chord_.press(note);
  } else if (status == 0x80 || status == 0x90) {
    chord_.release(note);
  } else {
    if (status == 0xB0 && note == 64) chord_.pedal(velocity >= 64);
    if (status == 0xB0 && note == 123) chord_.clear();
    voices_.handleMidi(message.data, message.length);
  }
}

// Renders frames [offset, offset + frames) of the block into the piece, taking each MIDI
// message at its frame and, in the follow modes, acting on every analysis of the input as
// soon as it is made, so the voices follow the input with no more delay than the tracker's.
void CobaltmouthCarrier::renderPiece(const tov::ProcessBlock &block, int offset, int frames,
                                     int &nextEvent) {
  const PlayMode mode = followSettings_.mode;
  const int end = offset + frames;
  int at = offset;
  while (at < end) {
    while (nextEvent < block.numEvents && block.events[nextEvent].frameOffset <= at)
      takeMidi(block.events[nextEvent++], mode);
    int until = std::min(end, at + tracker_.framesToNextAnalysis());
    if (nextEvent < block.numEvents) until = std::min(until, block.events[nextEvent].frameOffset);
    const int n = until - at;
    if (mode != PlayMode::Keys) {
      const uint32_t analyses = tracker_.analyses();
      tracker_.push(mono_ + (at - offset), n);
      sinceFollowUpdate_ += n;
      if (tracker_.analyses() != analyses) {
        follow_.update(tracker_, chord_, followSettings_, voices_, sinceFollowUpdate_);
        sinceFollowUpdate_ = 0;
      }
    } else {
      // The tracker's clock keeps the pieces short, so vibrato steps stay small.
      tracker_.push(nullptr, n);
    }
    const bool silent = voices_.soundingVoices() == 0;
    if (silent) {
      wasSilent_ = true;
    } else if (wasSilent_) {
      vibrato_.restart();
      wasSilent_ = false;
    }
    voices_.setPitchOffset(vibrato_.advance(vibratoSettings_, n));
    voices_.render(pieceLeft_ + (at - offset), pieceRight_ + (at - offset), n);
    at = until;
  }
}

} // namespace cobaltmouth::carrier
