#include "vocoder/vocode_frames.h"

#include <cfloat>
#include <cmath>

#include "vocoder/fast_tanh.h"

namespace cobaltmouth {

namespace {

constexpr float kNoiseScale = 4.65661287e-10f; // 2^-31

// One band-pass step on every lane.
inline Lanes bandPass(SectionLanes &s, Lanes x) {
  const Lanes y = s.b0 * x + s.z1;
  s.z1 = s.z2 - s.a1 * y;
  s.z2 = s.b2 * x - s.a2 * y;
  return y;
}

inline uint32_t nextNoise(uint32_t state) { return state * 1664525u + 1013904223u; }
inline float noiseValue(uint32_t state) {
  return static_cast<float>(static_cast<int32_t>(state)) * kNoiseScale;
}

// The frame loop for G lane groups, with Hold on or off for the whole block.
template <int G, bool Hold>
void runFrames(const FrameSettings &settings, const FrameChannels &channels, BandLanes &bands,
               MicState &mic) {
  // Local copies: nothing the output stores write can alias them.
  SectionLanes section[kBankCount][G];
  Lanes env[G];
  Lanes weight[G];
  Lanes heldWeighted[G];
  for (int g = 0; g < G; ++g) {
    for (int b = 0; b < kBankCount; ++b) section[b][g] = bands.section[b][g];
    env[g] = bands.env[g];
    weight[g] = bands.weight[g];
    heldWeighted[g] = bands.heldWeighted[g];
  }
  Biquad detector0 = mic.detector[0];
  Biquad detector1 = mic.detector[1];
  Biquad hiss0 = mic.hiss[0];
  Biquad hiss1 = mic.hiss[1];
  float sibilanceEnv = mic.sibilanceEnv;
  float levelEnv = mic.levelEnv;
  float gateGain = mic.gateGain;
  uint32_t noise = mic.noise;

  const FrameSettings s = settings;
  const Lanes attackStep = splat(s.attackStep);
  const Lanes releaseStep = splat(s.releaseStep);
  const float *micLeft = channels.micLeft;
  const float *micRight = channels.micRight;
  const float *carrierLeft = channels.carrierLeft;
  const float *carrierRight = channels.carrierRight;
  float *outLeft = channels.outLeft;
  float *outRight = channels.outRight;

  for (int i = 0; i < channels.frames; ++i) {
    // Microphone; a sample that is not finite counts as silence.
    const float m = s.micSelect == 0   ? micLeft[i]
                    : s.micSelect == 1 ? micRight[i]
                                       : (micLeft[i] + micRight[i]) * 0.5f;
    float x = s.micGain * m;
    if (!(std::fabs(x) <= FLT_MAX)) x = 0.0f;

    noise = nextNoise(noise);
    const float noiseA = noiseValue(noise);

    const float h = detector1.process(detector0.process(x));
    const float absH = std::fabs(h);
    sibilanceEnv += (absH > sibilanceEnv ? 0.05f : 0.004f) * (absH - sibilanceEnv);
    const float absX = std::fabs(x);
    levelEnv += (absX > levelEnv ? 0.02f : 0.0008f) * (absX - levelEnv);

    const float target = levelEnv > s.gateThreshold ? 1.0f : 0.0f;
    gateGain += (target > gateGain ? 0.01f : 0.002f) * (target - gateGain);

    float cL = s.carrierGain * carrierLeft[i];
    float cR = s.carrierGain * carrierRight[i];
    if (s.source == 1) {
      cL = 0.6f * cL + 0.2f * noiseA;
      cR = 0.6f * cR - 0.2f * noiseA;
      noise = nextNoise(noise);
    } else if (s.source == 2) {
      cL = s.carrierGain * 0.5f * noiseA;
      noise = nextNoise(noise);
      cR = s.carrierGain * 0.5f * noiseValue(noise);
    }

    const Lanes xLanes = splat(x);
    const Lanes cLLanes = splat(cL);
    const Lanes cRLanes = splat(cR);
    Lanes sumLLanes = splat(0.0f);
    Lanes sumRLanes = splat(0.0f);
    for (int g = 0; g < G; ++g) {
      Lanes weighted;
      if constexpr (Hold) {
        weighted = heldWeighted[g];
      } else {
        const Lanes a =
            bandPass(section[kAnalysisSecond][g], bandPass(section[kAnalysisFirst][g], xLanes));
        const Lanes absA = absLanes(a);
        const Lanes step = absA > env[g] ? attackStep : releaseStep;
        env[g] += step * (absA - env[g]);
        weighted = env[g] * weight[g];
      }
      const Lanes yL = bandPass(section[kCarrierLeftSecond][g],
                                bandPass(section[kCarrierLeftFirst][g], cLLanes));
      const Lanes yR = bandPass(section[kCarrierRightSecond][g],
                                bandPass(section[kCarrierRightFirst][g], cRLanes));
      sumLLanes += yL * weighted;
      sumRLanes += yR * weighted;
    }
    float sumL = laneSum(sumLLanes);
    float sumR = laneSum(sumRLanes);

    if (s.consAmount > 0.0f) {
      const float hiss = hiss1.process(hiss0.process(noiseA));
      const float c = s.consAmount * (hiss * sibilanceEnv) * 6.0f;
      sumL += c;
      sumR += 0.9f * c;
    }

    const float dry = s.dryAmount * x;
    const float left = dry + gateGain * sumL;
    const float right = dry + gateGain * sumR;
    const float mid = (left + right) * 0.5f;
    const float side = s.widthAmount * (left - right) * 0.5f;
#if COBALTMOUTH_VECTOR_LANES
    const Lanes shaped =
        fastTanh(Lanes{s.drive * (mid + side), s.drive * (mid - side), 0.0f, 0.0f});
    const float shapedLeft = shaped[0];
    const float shapedRight = shaped[1];
#else
    const float shapedLeft = fastTanh(s.drive * (mid + side));
    const float shapedRight = fastTanh(s.drive * (mid - side));
#endif
    if (outLeft != nullptr) outLeft[i] = s.outScale * shapedLeft;
    if (outRight != nullptr) outRight[i] = s.outScale * shapedRight;
  }

  for (int g = 0; g < G; ++g) {
    for (int b = 0; b < kBankCount; ++b) bands.section[b][g] = section[b][g];
    bands.env[g] = env[g];
  }
  mic.detector[0] = detector0;
  mic.detector[1] = detector1;
  mic.hiss[0] = hiss0;
  mic.hiss[1] = hiss1;
  mic.sibilanceEnv = sibilanceEnv;
  mic.levelEnv = levelEnv;
  mic.gateGain = gateGain;
  mic.noise = noise;
}

template <int G>
void runFramesWithHold(const FrameSettings &settings, const FrameChannels &channels,
                       BandLanes &bands, MicState &mic) {
  if (settings.hold)
    runFrames<G, true>(settings, channels, bands, mic);
  else
    runFrames<G, false>(settings, channels, bands, mic);
}

} // namespace

void loadBandLanes(BandLanes &lanes, const BandFilterBank &bank, const float *bandEnv,
                   const float *heldEnv, const float *bandWeight, int bands) {
  lanes.groups = bands / kLaneCount;
  for (int g = 0; g < lanes.groups; ++g) {
    for (int l = 0; l < kLaneCount; ++l) {
      const int j = g * kLaneCount + l;
      for (int b = 0; b < kBankCount; ++b) {
        const Biquad &q = bank.banks[b][j];
        SectionLanes &s = lanes.section[b][g];
        setLane(s.b0, l, q.b0);
        setLane(s.b2, l, q.b2);
        setLane(s.a1, l, q.a1);
        setLane(s.a2, l, q.a2);
        setLane(s.z1, l, q.z1);
        setLane(s.z2, l, q.z2);
      }
      setLane(lanes.env[g], l, bandEnv[j]);
      setLane(lanes.weight[g], l, bandWeight[j]);
      setLane(lanes.heldWeighted[g], l, heldEnv[j] * bandWeight[j]);
    }
  }
}

void storeBandLanes(const BandLanes &lanes, BandFilterBank &bank, float *bandEnv) {
  for (int g = 0; g < lanes.groups; ++g) {
    for (int l = 0; l < kLaneCount; ++l) {
      const int j = g * kLaneCount + l;
      for (int b = 0; b < kBankCount; ++b) {
        bank.banks[b][j].z1 = lane(lanes.section[b][g].z1, l);
        bank.banks[b][j].z2 = lane(lanes.section[b][g].z2, l);
      }
      bandEnv[j] = lane(lanes.env[g], l);
    }
  }
}

void vocodeFrames(const FrameSettings &settings, const FrameChannels &channels, BandLanes &bands,
                  MicState &mic) {
  switch (bands.groups) {
  case 8 / kLaneCount:
    runFramesWithHold<8 / kLaneCount>(settings, channels, bands, mic);
    break;
  case 12 / kLaneCount:
    runFramesWithHold<12 / kLaneCount>(settings, channels, bands, mic);
    break;
  default:
    runFramesWithHold<16 / kLaneCount>(settings, channels, bands, mic);
    break;
  }
}

} // namespace cobaltmouth
