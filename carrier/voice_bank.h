// SPDX-License-Identifier: MIT
// The carrier's eight voices and the MIDI that plays them: note on and off, sustain pedal,
// pitch bend (per member channel in an MPE zone), glide, all-notes-off and all-sound-off;
// and voices steered to a pitch by the follow modes.
// A plain type: the plug-in class drives it, and tests drive it with no host at all.
#pragma once

#include <cstdint>

#include "carrier/adsr_envelope.h"
#include "carrier/blep_oscillator.h"
#include "framework/mpe_settings.h"

namespace cobaltmouth::carrier {

enum class Wave : int { Saw, Square, Stack };

inline constexpr int kVoiceCount = 8;
inline constexpr int kStackSize = 5;
inline constexpr int kMidiChannels = 16;

struct VoiceSettings {
  Wave wave = Wave::Saw;
  float pulseWidth = 0.5f;   // fraction of the cycle, 0.05 to 0.95
  float detuneCents = 15.0f; // outermost saw of the stack, either side
  float noise = 0.0f;        // share of white noise in each voice, 0 to 1
  EnvelopeTimes envelope;
  float glideSeconds = 0.0f;
  int bendRange = 2; // semitones of a full bend outside MPE member channels
  tov::MpeSetup mpe{false, false, 15, 48};
  // Copies of every note (1 to 4), spread over the detune and across the stereo field by
  // `spread` (0 all in the middle, 1 the outermost copies hard left and right).
  int unison = 1;
  float spread = 0.7f;
};

struct Voice {
  AdsrEnvelope envelope;
  BlepOscillator oscillators[kStackSize];
  int channel = 0;
  int note = -1;
  float gain = 0.0f;
  uint32_t order = 0; // when the note started; higher is newer
  bool keyDown = false;
  bool sustained = false; // key released while the pedal holds the note
  float pitch = 0.0f;     // semitones, as MIDI note numbers, before bend
  float target = 0.0f;    // where a glide ends
  bool steered = false;   // played by the follow modes, not by a MIDI note
  float glideStep = 0.0f;
  int glideFrames = 0;
  float bendSemitones = 0.0f;
  uint32_t noiseState = 1;
  int copy = 0;                    // which unison copy of its note
  float unisonCents = 0.0f;        // the copy's detune
  float left = 1.0f, right = 1.0f; // the copy's gains into each channel
  // The phase increment of the last pitch, and the pitch and rate it is for.
  double tunedSemitones = 0.0;
  float tunedRate = 0.0f;
  double tunedIncrement = 0.0;
  // A running glide's increment (before the highest is applied) and its factor a sample,
  // whether they are set for this glide, and the bend with offset and the rate they are for.
  double glideIncrement = 0.0, glideFactor = 1.0;
  bool glideTuned = false;
  float glideShift = 0.0f, glideRate = 0.0f;

  bool sounding() const { return envelope.stage() != AdsrEnvelope::Stage::Idle; }
};

class VoiceBank {
public:
  VoiceBank();

  // Host or audio thread, never concurrently with render.
  void setSampleRate(float sampleRate);
  // Audio thread, once per block: cheap unless the envelope times changed.
  void configure(const VoiceSettings &settings);
  // Audio thread: one short MIDI message (status and data bytes); one that is not valid
  // (isShortMidiMessage) is ignored.
  void handleMidi(const uint8_t *data, int length);
  // Audio thread: writes `frames` mono samples of all voices into `out`.
  void render(float *out, int frames);
  // Audio thread: the same in stereo, each voice at its unison copy's place, into two
  // distinct buffers.
  void render(float *left, float *right, int frames);
  // Every voice silent, pedal up, bends centred, no note to glide from.
  void reset();

  // Audio thread, for the follow modes: note `slot` (0 to leadSlots() - 1; its unison
  // copies take the voices after it) plays `pitch` (semitones as MIDI notes, fractions
  // allowed), moving there from its pitch over `rampFrames`. A voice not already steered and
  // held starts at `pitch` at once.
  void steer(int slot, float pitch, int rampFrames);
  // Audio thread: releases note `slot`'s voices that are steered and held.
  void unsteer(int slot);
  // How many notes the follow modes can steer with every copy of each.
  int leadSlots() const { return kVoiceCount / unison(); }
  // The voice that plays copy 0 of note `slot`.
  int leadVoice(int slot) const { return slot * unison(); }
  // Audio thread: releases every held or sustained voice, as all-notes-off does.
  void releaseAll();
  // Audio thread: a pitch offset in semitones for every voice (the vibrato), taken at the
  // next render.
  void setPitchOffset(float semitones) { pitchOffset_ = semitones; }

  const Voice &voice(int index) const { return voices_[index]; }
  int soundingVoices() const;
  bool pedalDown() const { return pedal_; }

private:
  void noteOn(int channel, int note, int velocity);
  void noteOff(int channel, int note);
  void controlChange(int controller, int value);
  void pitchBend(int channel, int value);
  int chooseVoice(int channel, int note, int copy) const;
  void startVoice(Voice &voice, int channel, int note, int velocity, int copy);
  void steerVoice(Voice &voice, float pitch, int rampFrames, int copy);
  void placeCopy(Voice &voice, int copy) const;
  int unison() const {
    return settings_.unison < 1 ? 1 : (settings_.unison > 4 ? 4 : settings_.unison);
  }
  void releaseVoice(Voice &voice);
  float bendFor(int channel) const;
  void updateBends();
  double increment(Voice &voice) const;
  // The voice's pitch in semitones from A 440 Hz, with bend, offset and unison detune.
  double semitonesFromA(const Voice &voice) const;
  // The phase increment of a pitch, before the highest increment is applied.
  double unclampedIncrement(double semitonesFromA) const;
  void startOscillators(Voice &voice);
  template <typename Sink> void renderVoice(Voice &voice, const Sink &sink, int frames);

  Voice voices_[kVoiceCount];
  VoiceSettings settings_;
  float sampleRate_ = 44100.0f;
  // Full-scale bend of each channel, -1 to 1, and the last bend on any channel.
  float channelBend_[kMidiChannels] = {};
  float lastBend_ = 0.0f;
  double stackRatios_[kStackSize] = {1.0, 1.0, 1.0, 1.0, 1.0};
  float lastPitch_ = -1.0f; // the newest note's pitch, where the next note glides from
  float pitchOffset_ = 0.0f;
  uint32_t nextOrder_ = 1;
  bool pedal_ = false;
};

} // namespace cobaltmouth::carrier
