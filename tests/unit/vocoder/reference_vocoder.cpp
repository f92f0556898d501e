// SPDX-License-Identifier: MIT
#include "reference_vocoder.h"

#include <cmath>

namespace reference {

using namespace cobaltmouth;

namespace {
// Renders the vocoder in plain scalar steps: each microphone sample runs through band filters
// whose envelopes scale the matching carrier bands, and the gated sum is mixed with the dry
// signal, widened and saturated. The filters are redesigned only when the band count, formant or
// focus changes. Filter states, envelopes, gate and noise state carry over between calls, so the
// blocks of one signal must go through one instance in order. db turns decibels into a linear
// factor: 20 becomes 10.
float db(float x) { return std::pow(10.0f, x / 20.0f); }
// Steps a linear congruential generator, whose unsigned arithmetic wraps modulo 2^32, then reads
// the state as signed and scales it to between -1 and 1.
float draw(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0);
}
} // namespace

void ReferenceVocoder::render(const float *p, const float *micLeft, const float *micRight,
                              const float *carrierLeft, const float *carrierRight, float *outLeft,
                              float *outRight, int frames) {
  const int index = static_cast<int>(std::lround(p[kBands]));
  const int n = index == 0 ? 8 : index == 1 ? 12 : 16;
  const float focusFraction = p[kFocus] * 0.01f;
  if (!designed || n != designedBands || p[kFormant] != designedFormant ||
      focusFraction != designedFocus) {
    designBands(design, detector, hiss, sampleRate, n, p[kFormant], focusFraction);
    for (int b = 0; b < kBankCount; ++b)
      for (int j = 0; j < n; ++j) {
        const Biquad fresh = design.section(b, j);
        Biquad &q = bank[b][j];
        // Takes over only the new coefficients and keeps z1 and z2, so a design change does not
        // restart a running filter from silence.
        q = Biquad{fresh.b0, fresh.b1, fresh.b2, fresh.a1, fresh.a2, q.z1, q.z2};
      }
    designed = true;
    designedBands = n;
    designedFormant = p[kFormant];
    designedFocus = focusFraction;
  }
  const bool hold = p[kHold] >= 0.5f;
  // Copies the envelopes only as Hold switches on; copying later would change nothing, because
  // bandEnv stands still while held.
  if (hold && !holdActive)
    for (int j = 0; j < n; ++j) heldEnv[j] = bandEnv[j];
  holdActive = hold;

  const int micSelect = static_cast<int>(std::lround(p[kMic]));
  const float micGain = db(p[kMicGain]);
  // One-pole coefficient for a time in milliseconds: 10 ms at 44100 Hz is 441 samples, giving
  // exp(-1/441), about 0.9977.
  const float attackCoef = std::exp(-1.0f / (p[kAttack] * 0.001f * sampleRate));
  const float releaseCoef = std::exp(-1.0f / (p[kRelease] * 0.001f * sampleRate));
  const float gateThreshold = db(p[kGate]);
  const float consAmount = p[kCons] * 0.01f;
  const int source = static_cast<int>(std::lround(p[kSource]));
  const float carrierGain = db(p[kCarrier]);
  const float dryAmount = p[kDry] * 0.01f;
  const float k = 1.0f + 0.04f * p[kDrive];
  const float normArg = 0.6f * k + 0.4f;
  const float widthAmount = p[kWidth] * 0.01f;
  const float outGain = db(p[kOut]);
  const float groupGain[4] = {db(p[kLow]), db(p[kLoMid]), db(p[kHiMid]), db(p[kHigh])};
  float bandWeight[16];
  for (int j = 0; j < n; ++j) {
    const int g = static_cast<int>(std::floor(4.0 * j / n));
    // The root offsets the number of bands summed: it is 1 for 8 bands and about 0.707 for 16.
    // With 12 bands, j = 3 to 5 fall into group 1.
    bandWeight[j] = std::sqrt(8.0f / static_cast<float>(n)) * 18.0f * groupGain[g < 3 ? g : 3];
  }

  for (int i = 0; i < frames; ++i) {
    const float m = micSelect == 0   ? micLeft[i]
                    : micSelect == 1 ? micRight[i]
                                     : (micLeft[i] + micRight[i]) * 0.5f;
    const float x = micGain * m;
    const float noiseA = draw(noiseState);
    const float h = detector[1].process(detector[0].process(x));
    sibilanceEnv += (std::fabs(h) > sibilanceEnv ? 0.05f : 0.004f) * (std::fabs(h) - sibilanceEnv);
    levelEnv += (std::fabs(x) > levelEnv ? 0.02f : 0.0008f) * (std::fabs(x) - levelEnv);
    const float target = levelEnv > gateThreshold ? 1.0f : 0.0f;
    gateGain += (target > gateGain ? 0.01f : 0.002f) * (target - gateGain);
    float cL = carrierGain * carrierLeft[i];
    float cR = carrierGain * carrierRight[i];
    if (source == 1) {
      cL = 0.6f * cL + 0.2f * noiseA;
      cR = 0.6f * cR - 0.2f * noiseA;
      // Discards a second draw, so source 1 advances the noise state twice per frame, just as
      // source 2 does.
      draw(noiseState);
    } else if (source == 2) {
      cL = carrierGain * 0.5f * noiseA;
      cR = carrierGain * 0.5f * draw(noiseState);
    }
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int j = 0; j < n; ++j) {
      float e;
      if (hold) {
        e = heldEnv[j];
      } else {
        const float a = bank[1][j].process(bank[0][j].process(x));
        const float c = std::fabs(a) > bandEnv[j] ? attackCoef : releaseCoef;
        bandEnv[j] += (1.0f - c) * (std::fabs(a) - bandEnv[j]);
        e = bandEnv[j];
      }
      // Rows 2 and 4 filter the left carrier in series and rows 3 and 5 the right, so the channels
      // never share a filter state.
      const float yL = bank[4][j].process(bank[2][j].process(cL));
      const float yR = bank[5][j].process(bank[3][j].process(cR));
      sumL += yL * (e * bandWeight[j]);
      sumR += yR * (e * bandWeight[j]);
    }
    if (consAmount > 0.0f) {
      const float s = hiss[1].process(hiss[0].process(noiseA));
      const float c = consAmount * (s * sibilanceEnv) * 6.0f;
      sumL += c;
      sumR += 0.9f * c;
    }
    const float left = dryAmount * x + gateGain * sumL;
    const float right = dryAmount * x + gateGain * sumR;
    // At width 1, mid plus side gives back left and mid minus side gives right; at width 0 both
    // outputs carry mid.
    const float mid = (left + right) * 0.5f;
    const float side = widthAmount * (left - right) * 0.5f;
    outLeft[i] = outGain * 0.6f * std::tanh(k * (mid + side)) / std::tanh(normArg);
    if (outRight != nullptr)
      outRight[i] = outGain * 0.6f * std::tanh(k * (mid - side)) / std::tanh(normArg);
  }
}

} // namespace reference
