// SPDX-License-Identifier: MIT
#include "carrier/voice_bank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "framework/midi_bytes.h"

namespace cobaltmouth::carrier {

namespace {

// Where each saw of the stack sits, as a share of the detune, and where it starts.
constexpr float kStackSpread[kStackSize] = {0.0f, -1.0f, 1.0f, -0.5f, 0.5f};
constexpr double kStackPhases[kStackSize] = {0.0, 0.2, 0.4, 0.6, 0.8};
// Five saws of unrelated phase add up to about the square root of five times one.
constexpr float kStackGain = 0.45f;
// Highest oscillator frequency, as a share of the sample rate.
constexpr double kMaxIncrement = 0.45;

bool sameEnvelope(const EnvelopeTimes &a, const EnvelopeTimes &b) {
  return a.attackSeconds == b.attackSeconds && a.decaySeconds == b.decaySeconds &&
         a.sustain == b.sustain && a.releaseSeconds == b.releaseSeconds;
}

// The next draw of a voice's white noise, as a signed integer of which 2^31 is full scale.
int32_t noiseDraw(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<int32_t>(state);
}
constexpr float kNoiseScale = 1.0f / 2147483648.0f;

// The state `draws` draws of noiseDraw on: the generator's step composed with itself by
// squaring, so a voice with no noise skips its draws and keeps the same sequence.
uint32_t noiseAfter(uint32_t state, int draws) {
  uint32_t multiplier = 1664525u, increment = 1013904223u;
  uint32_t jumpMultiplier = 1u, jumpIncrement = 0u;
  for (auto n = static_cast<uint32_t>(draws); n != 0; n >>= 1) {
    if ((n & 1u) != 0) {
      jumpMultiplier *= multiplier;
      jumpIncrement = jumpIncrement * multiplier + increment;
    }
    increment *= multiplier + 1u;
    multiplier *= multiplier;
  }
  return state * jumpMultiplier + jumpIncrement;
}

} // namespace

VoiceBank::VoiceBank() {
  for (int v = 0; v < kVoiceCount; ++v)
    voices_[v].noiseState = 0x9E3779B9u * static_cast<uint32_t>(v + 1);
  setSampleRate(sampleRate_);
}

void VoiceBank::setSampleRate(float sampleRate) {
  sampleRate_ = sampleRate;
  for (Voice &voice : voices_) voice.envelope.configure(settings_.envelope, sampleRate_);
}

void VoiceBank::reset() {
  for (Voice &voice : voices_) {
    voice.envelope.silence();
    voice.keyDown = voice.sustained = false;
    voice.note = -1;
  }
  for (float &bend : channelBend_) bend = 0.0f;
  lastBend_ = 0.0f;
  lastPitch_ = -1.0f;
  pedal_ = false;
}

int VoiceBank::soundingVoices() const {
  int count = 0;
  for (const Voice &voice : voices_) count += voice.sounding() ? 1 : 0;
  return count;
}

// ---- audio thread: nothing below allocates, locks or throws ----

void VoiceBank::configure(const VoiceSettings &settings) {
  const bool envelopeChanged = !sameEnvelope(settings.envelope, settings_.envelope);
  settings_ = settings;
  if (envelopeChanged)
    for (Voice &voice : voices_) voice.envelope.configure(settings_.envelope, sampleRate_);
  for (int k = 0; k < kStackSize; ++k)
    stackRatios_[k] =
        std::exp2(static_cast<double>(settings_.detuneCents * kStackSpread[k]) / 1200.0);
  updateBends();
}

void VoiceBank::handleMidi(const uint8_t *data, int length) {
  // A data byte of 0x80 or more makes no message: it is ignored, never masked into one.
  if (length < 1 || !tov::isShortMidiMessage(data, static_cast<size_t>(length))) return;
  const int status = data[0] & 0xF0;
  const int channel = data[0] & 0x0F;
  const int first = length > 1 ? data[1] : 0;
  const int second = length > 2 ? data[2] : 0;
  switch (status) {
  case 0x90:
    if (second > 0) {
      noteOn(channel, first, second);
      break;
    }
    [[fallthrough]]; // a note-on with velocity 0 is a note-off
  case 0x80:
    noteOff(channel, first);
    break;
  case 0xB0:
    controlChange(first, second);
    break;
  case 0xE0:
    pitchBend(channel, first | (second << 7));
    break;
  default:
    break;
  }
}

void VoiceBank::noteOn(int channel, int note, int velocity) {
  // Every copy glides from the same last note.
  const float from = lastPitch_;
  for (int copy = 0; copy < unison(); ++copy) {
    lastPitch_ = from;
    startVoice(voices_[chooseVoice(channel, note, copy)], channel, note, velocity, copy);
  }
}

void VoiceBank::startVoice(Voice &voice, int channel, int note, int velocity, int copy) {
  const bool wasSounding = voice.sounding();
  voice.channel = channel;
  voice.note = note;
  voice.gain = 0.25f + 0.75f * static_cast<float>(velocity) / 127.0f;
  voice.order = nextOrder_++;
  voice.keyDown = true;
  voice.sustained = false;
  placeCopy(voice, copy);
  const int glideFrames = static_cast<int>(settings_.glideSeconds * sampleRate_);
  if (lastPitch_ >= 0.0f && glideFrames > 0) {
    voice.pitch = lastPitch_;
    voice.glideFrames = glideFrames;
    voice.glideStep = (static_cast<float>(note) - lastPitch_) / static_cast<float>(glideFrames);
    voice.glideTuned = false;
  } else {
    voice.pitch = static_cast<float>(note);
    voice.glideFrames = 0;
  }
  voice.target = static_cast<float>(note);
  voice.steered = false;
  lastPitch_ = static_cast<float>(note);
  voice.bendSemitones = bendFor(channel);
  // A voice taken over while sounding keeps its phases, so the change does not click.
  if (!wasSounding) startOscillators(voice);
  voice.envelope.trigger();
}

// Copy `copy` of `unison()`: its share of the detune either side and its place in the
// stereo field (equal power, both gains 1 in the middle), its level so the copies add up
// to one voice's power. A single copy is one voice as it always was.
void VoiceBank::placeCopy(Voice &voice, int copy) const {
  const int copies = unison();
  voice.copy = copy;
  if (copies == 1) {
    voice.unisonCents = 0.0f;
    voice.left = voice.right = 1.0f;
    return;
  }
  const float place = 2.0f * static_cast<float>(copy) / static_cast<float>(copies - 1) - 1.0f;
  const float pan = std::fmin(std::fmax(settings_.spread, 0.0f), 1.0f) * place;
  const float level = 1.0f / std::sqrt(static_cast<float>(copies));
  voice.unisonCents = settings_.detuneCents * place;
  voice.left = level * std::sqrt(1.0f - pan);
  voice.right = level * std::sqrt(1.0f + pan);
}

void VoiceBank::startOscillators(Voice &voice) {
  const double base = increment(voice);
  const Shape shape = settings_.wave == Wave::Square ? Shape::Pulse : Shape::Saw;
  const int oscillators = settings_.wave == Wave::Stack ? kStackSize : 1;
  for (int k = 0; k < oscillators; ++k)
    voice.oscillators[k].start(kStackPhases[k], std::fmin(base * stackRatios_[k], kMaxIncrement),
                               shape, settings_.pulseWidth);
}

void VoiceBank::steer(int slot, float pitch, int rampFrames) {
  if (slot < 0 || slot >= leadSlots() || !std::isfinite(pitch)) return;
  for (int copy = 0; copy < unison(); ++copy)
    steerVoice(voices_[leadVoice(slot) + copy], pitch, rampFrames, copy);
}

void VoiceBank::steerVoice(Voice &voice, float pitch, int rampFrames, int copy) {
  if (voice.steered && voice.keyDown && voice.copy == copy) {
    voice.target = pitch;
    voice.glideFrames = rampFrames > 0 ? rampFrames : 0;
    voice.glideTuned = false;
    if (rampFrames > 0)
      voice.glideStep = (pitch - voice.pitch) / static_cast<float>(rampFrames);
    else
      voice.pitch = pitch;
    return;
  }
  const bool wasSounding = voice.sounding();
  voice.channel = 0;
  voice.note = -1; // no MIDI note releases it
  voice.gain = 1.0f;
  voice.order = nextOrder_++;
  voice.keyDown = true;
  voice.sustained = false;
  voice.steered = true;
  placeCopy(voice, copy);
  voice.pitch = voice.target = pitch;
  voice.glideFrames = 0;
  voice.bendSemitones = bendFor(0);
  if (!wasSounding) startOscillators(voice);
  voice.envelope.trigger();
}

void VoiceBank::unsteer(int slot) {
  if (slot < 0 || slot >= leadSlots()) return;
  for (int copy = 0; copy < unison(); ++copy) {
    Voice &voice = voices_[leadVoice(slot) + copy];
    if (voice.steered && voice.keyDown) releaseVoice(voice);
  }
}

void VoiceBank::releaseAll() {
  for (Voice &voice : voices_)
    if (voice.keyDown || voice.sustained) releaseVoice(voice);
}

// The same copy of the same key on the same channel takes its own voice again; else a free
// voice; else the oldest voice already released; else the oldest of all.
int VoiceBank::chooseVoice(int channel, int note, int copy) const {
  // Every voice sounds when no free one is found, so `oldest` then names a sounding one.
  int free = -1, oldestReleased = -1, oldest = 0;
  for (int v = 0; v < kVoiceCount; ++v) {
    const Voice &voice = voices_[v];
    if (!voice.sounding()) {
      if (free < 0) free = v;
      continue;
    }
    if (voice.channel == channel && voice.note == note && voice.copy == copy) return v;
    if (!voice.keyDown && !voice.sustained &&
        (oldestReleased < 0 || voice.order < voices_[oldestReleased].order))
      oldestReleased = v;
    if (voice.order < voices_[oldest].order) oldest = v;
  }
  if (free >= 0) return free;
  return oldestReleased >= 0 ? oldestReleased : oldest;
}

void VoiceBank::noteOff(int channel, int note) {
  for (Voice &voice : voices_) {
    if (!voice.keyDown || voice.channel != channel || voice.note != note) continue;
    voice.keyDown = false;
    if (pedal_)
      voice.sustained = true;
    else
      releaseVoice(voice);
  }
}

void VoiceBank::releaseVoice(Voice &voice) {
  voice.keyDown = false;
  voice.sustained = false;
  voice.envelope.release();
}

void VoiceBank::controlChange(int controller, int value) {
  switch (controller) {
  case 64: // sustain pedal
    pedal_ = value >= 64;
    if (!pedal_)
      for (Voice &voice : voices_)
        if (voice.sustained) releaseVoice(voice);
    break;
  case 120: // all sound off
    for (Voice &voice : voices_) {
      voice.envelope.silence();
      voice.keyDown = voice.sustained = false;
    }
    break;
  case 123: // all notes off
    releaseAll();
    break;
  default:
    break;
  }
}

void VoiceBank::pitchBend(int channel, int value) {
  // The centre is 8192; both ends reach the full range.
  const float offset = static_cast<float>(value - 8192);
  const float bend = offset / (value >= 8192 ? 8191.0f : 8192.0f);
  channelBend_[channel] = bend;
  lastBend_ = bend;
  updateBends();
}

// Outside MPE every bend moves every note. In an MPE zone a member channel's bend moves only
// its own notes (with the member range) and the manager channel's bend moves the whole zone;
// a channel outside the zone bends its own notes.
float VoiceBank::bendFor(int channel) const {
  const tov::MpeSetup &mpe = settings_.mpe;
  const float range = static_cast<float>(settings_.bendRange);
  if (!mpe.enabled) return lastBend_ * range;
  const int members = mpe.channels < 1 ? 1 : (mpe.channels > 15 ? 15 : mpe.channels);
  const int manager = mpe.upperZone ? 15 : 0;
  const int first = mpe.upperZone ? 15 - members : 1;
  const int last = mpe.upperZone ? 14 : members;
  const float zone = channelBend_[manager] * range;
  if (channel == manager) return zone;
  if (channel >= first && channel <= last)
    return zone + channelBend_[channel] * static_cast<float>(mpe.bendRange);
  return channelBend_[channel] * range;
}

void VoiceBank::updateBends() {
  for (Voice &voice : voices_) voice.bendSemitones = bendFor(voice.channel);
}

// The last pitch's increment is kept for as long as the pitch and the rate stay, so a held
// note costs no exponential per block.
double VoiceBank::increment(Voice &voice) const {
  const double semitones = semitonesFromA(voice);
  if (semitones != voice.tunedSemitones || sampleRate_ != voice.tunedRate) {
    voice.tunedSemitones = semitones;
    voice.tunedRate = sampleRate_;
    voice.tunedIncrement = std::min(unclampedIncrement(semitones), kMaxIncrement);
  }
  return voice.tunedIncrement;
}

double VoiceBank::semitonesFromA(const Voice &voice) const {
  return static_cast<double>(voice.pitch) + static_cast<double>(voice.bendSemitones) +
         static_cast<double>(pitchOffset_) + static_cast<double>(voice.unisonCents) / 100.0 - 69.0;
}

double VoiceBank::unclampedIncrement(double semitonesFromA) const {
  return 440.0 * std::exp2(semitonesFromA / 12.0) / static_cast<double>(sampleRate_);
}

namespace {

// Where a voice's samples go: added into one buffer, or into two at the unison copy's gains.
struct MonoSink {
  float *out;
  void mix(int at, const float *__restrict tones, const float *__restrict levels, float gain,
           int frames) const {
    float *__restrict to = out + at;
    for (int i = 0; i < frames; ++i) to[i] += tones[i] * levels[i] * gain;
  }
};
struct StereoSink {
  float *left, *right;
  float leftGain, rightGain;
  void mix(int at, const float *__restrict tones, const float *__restrict levels, float gain,
           int frames) const {
    const float l = leftGain, r = rightGain;
    float *__restrict toLeft = left + at;
    float *__restrict toRight = right + at;
    for (int i = 0; i < frames; ++i) {
      const float sample = tones[i] * levels[i] * gain;
      toLeft[i] += sample * l;
      toRight[i] += sample * r;
    }
  }
};

// One voice's tones (oscillators and noise, before the envelope) for one wave shape and
// number of oscillators, each fixed for the loop. The oscillators and the noise state are
// worked on as local copies, which the compiler keeps in registers (the output buffer might
// otherwise alias them), and are written back at the end. With no noise the draws are
// skipped and the state moved on by as many at once: adding a zero share of noise changes
// no sample.
template <Shape WaveShape, int Oscillators, bool Noisy, typename Tune>
void renderTonesWith(Voice &voice, float *tones, int frames, double width, float tone, float noise,
                     const double (&increments)[kStackSize], const Tune &tune) {
  BlepOscillator oscillators[static_cast<std::size_t>(Oscillators)];
  for (int k = 0; k < Oscillators; ++k) oscillators[k] = voice.oscillators[k];
  uint32_t noiseState = voice.noiseState;
  // The share of noise with the draw's scale in it (a power of two: the same products).
  const float noiseGain = noise * kNoiseScale;
  for (int i = 0; i < frames; ++i) {
    if (voice.glideFrames > 0) {
      voice.pitch = --voice.glideFrames == 0 ? voice.target : voice.pitch + voice.glideStep;
      tune();
    }
    float sample = oscillators[0].step(increments[0], WaveShape, width);
    for (int k = 1; k < Oscillators; ++k)
      sample += oscillators[k].step(increments[k], WaveShape, width);
    if constexpr (Noisy)
      tones[i] = tone * sample + noiseGain * static_cast<float>(noiseDraw(noiseState));
    else
      tones[i] = tone * sample;
  }
  for (int k = 0; k < Oscillators; ++k) voice.oscillators[k] = oscillators[k];
  voice.noiseState = Noisy ? noiseState : noiseAfter(noiseState, frames);
}

template <Shape WaveShape, int Oscillators, typename Tune>
void renderTones(Voice &voice, float *tones, int frames, double width, float tone, float noise,
                 const double (&increments)[kStackSize], const Tune &tune) {
  if (noise != 0.0f)
    renderTonesWith<WaveShape, Oscillators, true>(voice, tones, frames, width, tone, noise,
                                                  increments, tune);
  else
    renderTonesWith<WaveShape, Oscillators, false>(voice, tones, frames, width, tone, noise,
                                                   increments, tune);
}

} // namespace

// A voice in short runs, each in three passes: the envelope's levels, the tones, and the
// two multiplied into the output. The last pass runs in vector lanes; the first two each
// keep only their own recurrences, so neither waits for the other.
template <typename Sink> void VoiceBank::renderVoice(Voice &voice, const Sink &sink, int frames) {
  const int oscillators = settings_.wave == Wave::Stack ? kStackSize : 1;
  const float mix = settings_.wave == Wave::Stack ? kStackGain : 1.0f;
  const double width = settings_.pulseWidth;
  const float noise = settings_.noise;
  const float tone = (1.0f - noise) * mix;
  double increments[kStackSize] = {};
  const auto spread = [&](double base) {
    for (int k = 0; k < oscillators; ++k)
      increments[k] = std::min(base * stackRatios_[k], kMaxIncrement);
  };
  spread(increment(voice));
  // While a glide runs the pitch moves by one step a sample, so the increment moves by one
  // factor a sample: the exponential runs when the glide starts, or when the bend, vibrato
  // or rate under it moves, not every sample. That state is the voice's, so where blocks
  // and pieces end changes nothing. The glide's last sample takes its target's increment.
  if (voice.glideFrames > 0) {
    const float shift = voice.bendSemitones + pitchOffset_;
    if (!voice.glideTuned || shift != voice.glideShift || sampleRate_ != voice.glideRate) {
      voice.glideIncrement = unclampedIncrement(semitonesFromA(voice));
      voice.glideFactor = std::exp2(static_cast<double>(voice.glideStep) / 12.0);
      voice.glideShift = shift;
      voice.glideRate = sampleRate_;
      voice.glideTuned = true;
    }
  }
  const auto tune = [&] {
    if (voice.glideFrames > 0) {
      voice.glideIncrement *= voice.glideFactor;
      spread(std::min(voice.glideIncrement, kMaxIncrement));
    } else {
      spread(increment(voice));
    }
  };
  constexpr int kRun = 64;
  float levels[kRun], tones[kRun];
  for (int done = 0; done < frames && voice.sounding(); done += kRun) {
    const int n = voice.envelope.levels(levels, std::min(frames - done, kRun));
    if (settings_.wave == Wave::Stack)
      renderTones<Shape::Saw, kStackSize>(voice, tones, n, width, tone, noise, increments, tune);
    else if (settings_.wave == Wave::Square)
      renderTones<Shape::Pulse, 1>(voice, tones, n, width, tone, noise, increments, tune);
    else
      renderTones<Shape::Saw, 1>(voice, tones, n, width, tone, noise, increments, tune);
    sink.mix(done, tones, levels, voice.gain, n);
  }
}

void VoiceBank::render(float *out, int frames) {
  for (int i = 0; i < frames; ++i) out[i] = 0.0f;
  for (Voice &voice : voices_)
    if (voice.sounding()) renderVoice(voice, MonoSink{out}, frames);
}

// Each voice straight into both channels at its copy's gains, with no buffer between.
void VoiceBank::render(float *left, float *right, int frames) {
  for (int i = 0; i < frames; ++i) left[i] = right[i] = 0.0f;
  for (Voice &voice : voices_)
    if (voice.sounding())
      renderVoice(voice, StereoSink{left, right, voice.left, voice.right}, frames);
}

} // namespace cobaltmouth::carrier
