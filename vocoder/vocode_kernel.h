// SPDX-License-Identifier: MIT
// The vocoder kernel, written once over `Lanes` and compiled once per lane width (see
// lanes.h). Included only by the kernel translation units. It calls no inline function
// from outside its own namespace (builtins instead), so no out-of-line copy compiled for
// one processor can stand in for another's.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

#include "vocoder/fast_tanh.h"
#include "vocoder/lanes.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth::COBALTMOUTH_LANE_ISA {

namespace {

// One band-pass section for a group of band slots. Band-pass sections have b1 = 0, so its
// term is left out, and b0 = -b2.
struct SectionLanes {
  Lanes b2, a1, a2, z1, z2;
};

constexpr float kNoiseScale = 4.65661287e-10f; // 2^-31

// Frames are taken in chunks, each in three passes: the microphone path (followers, gate,
// noise, carrier samples, consonants), then the bands, then the stateless output stage.
// Each frame still sees its steps in order; the passes only keep the long chains of one
// frame from stalling the next.
constexpr int kChunk = 64;

struct Chunk {
  alignas(16) float x[kChunk];
  alignas(16) float carrierLeft[kChunk];
  alignas(16) float carrierRight[kChunk];
  alignas(16) float gate[kChunk];
  alignas(16) float consonant[kChunk];
  alignas(16) float noise[kChunk];
  alignas(16) float sumLeft[kChunk];
  alignas(16) float sumRight[kChunk];
  alignas(16) float outLeft[kChunk];
  alignas(16) float outRight[kChunk];
};

// One general section step (the kernel's own copy, compiled for its processor).
inline float step(Biquad &q, float x) {
  const float y = q.b0 * x + q.z1;
  q.z1 = q.z2 + q.b1 * x - q.a1 * y;
  q.z2 = q.b2 * x - q.a2 * y;
  return y;
}

inline uint32_t nextNoise(uint32_t state) { return state * 1664525u + 1013904223u; }
inline float noiseValue(uint32_t state) {
  return static_cast<float>(static_cast<int32_t>(state)) * kNoiseScale;
}

// One band-pass step on every lane: y = b0·x + z1, z1 = z2 - a1·y, z2 = b2·x - a2·y. With
// t = b2·x = -(b0·x), y = z1 - t rounds as b0·x + z1 does (negation rounds nothing), so each
// step is a product, a difference and two multiply-subtracts, each rounded as in the plain
// evaluation: four instructions where the multiply-accumulate rounds its product (ARMv7),
// six elsewhere.
inline Lanes bandPass(SectionLanes &s, Lanes x) {
  const Lanes t = s.b2 * x;
  const Lanes y = s.z1 - t;
  s.z1 = mulSub(s.z2, s.a1, y);
  s.z2 = mulSub(t, s.a2, y);
  return y;
}

// A section's lanes from a bank (silent where `active` is clear).
inline SectionLanes loadSection(const SectionBank &bank, int at, LaneMask active) {
  const Lanes zero = splat(0.0f);
  const auto take = [&](const float *field) { return select(active, loadLanes(field + at), zero); };
  return {take(bank.b2), take(bank.a1), take(bank.a2), take(bank.z1), take(bank.z2)};
}

#if defined(__aarch64__) || defined(COBALTMOUTH_NEON_INTRINSICS)
#include "vocoder/vocode_kernel_neon.h"
#elif COBALTMOUTH_LANE_COUNT > 1
#include "vocoder/vocode_kernel_sse.h"
#endif

// Peaks for the meters: `largest` raised to the magnitudes of `v`, a NaN counting as nothing.
inline Lanes raisedPeak(Lanes largest, Lanes v) {
#if defined(__aarch64__)
  // AArch64's maximum of numbers passes over a NaN.
  return vmaxnmq_f32(largest, vabsq_f32(v));
#else
  Lanes a = absLanes(v);
#if defined(COBALTMOUTH_NEON_INTRINSICS)
  // Lanes compare as integers here: a NaN, above infinity, counts as zero.
  a = select(aboveNonNegative(a, splat(__builtin_inff())), splat(0.0f), a);
#endif
  // A NaN is above no peak where lanes compare as floats.
  return select(aboveNonNegative(a, largest), a, largest);
#endif
}
#if COBALTMOUTH_LANE_COUNT > 1 || defined(COBALTMOUTH_NEON_INTRINSICS)
inline float raisedPeak(float peak, float v) {
  const float a = __builtin_fabsf(v);
  return a > peak ? a : peak;
}
#endif
inline float largestLane(float peak, Lanes v) {
  for (int l = 0; l < kLaneCount; ++l) peak = lane(v, l) > peak ? lane(v, l) : peak;
  return peak;
}

// The largest magnitude in frames [0, count) of two channels, raised into `peak`.
void raisePeak(float &peak, const float *left, const float *right, int count) {
  Lanes lanes = splat(peak);
  int i = 0;
  for (; i + kLaneCount <= count; i += kLaneCount)
    lanes = raisedPeak(raisedPeak(lanes, loadLanes(left + i)), loadLanes(right + i));
  peak = largestLane(peak, lanes);
  for (; i < count; ++i) peak = raisedPeak(raisedPeak(peak, left[i]), right[i]);
}

// The microphone samples of frames [first, first + count) after the mic gain; a sample that
// is not finite counts as silence. `inputPeak` is raised to both channels as they come.
void micSamples(const FrameSettings &s, const FrameChannels &channels, int first, int count,
                float *x, float &inputPeak) {
  const float gain = s.micGain;
  const float *left = channels.micLeft + first;
  const float *right = channels.micRight + first;
  const auto take = [gain](float m) {
    const float v = gain * m;
    return __builtin_fabsf(v) <= FLT_MAX ? v : 0.0f;
  };
  // Whole lanes first: below infinity in magnitude is finite (a NaN is not below it).
  const Lanes gains = splat(gain);
  const Lanes infinity = splat(__builtin_inff());
  const Lanes zero = splat(0.0f);
  const auto takeLanes = [&](Lanes m) {
    const Lanes v = gains * m;
    return select(belowNonNegative(absLanes(v), infinity), v, zero);
  };
  const Lanes half = splat(0.5f);
  const int channel = s.micSelect;
  Lanes peak = splat(inputPeak);
  int i = 0;
  for (; i + kLaneCount <= count; i += kLaneCount) {
    const Lanes l = loadLanes(left + i);
    const Lanes r = loadLanes(right + i);
    peak = raisedPeak(raisedPeak(peak, l), r);
    storeLanes(x + i, takeLanes(channel == 0 ? l : channel == 1 ? r : (l + r) * half));
  }
  inputPeak = largestLane(inputPeak, peak);
  for (; i < count; ++i) {
    inputPeak = raisedPeak(raisedPeak(inputPeak, left[i]), right[i]);
    x[i] = take(channel == 0 ? left[i] : channel == 1 ? right[i] : (left[i] + right[i]) * 0.5f);
  }
}

// The generator's step taken `n` times at once: state·multiplier + increment.
struct NoiseJump {
  uint32_t multiplier = 1;
  uint32_t increment = 0;
};
constexpr NoiseJump noiseJump(int n) {
  NoiseJump j;
  for (int k = 0; k < n; ++k) {
    j.multiplier *= 1664525u;
    j.increment = j.increment * 1664525u + 1013904223u;
  }
  return j;
}

// The noise of `count` frames drawn `draws` times each (1 or 2): each frame's first draw into
// `first`, its second into `second` when that is not null. The generator is a linear
// recurrence, so four frames apart its states follow from each other by one jump: four
// frames at a time run side by side, with exactly the values of one draw after another.
template <int Draws> void noiseDraws(uint32_t &state, int count, float *first, float *second) {
  uint32_t noise = state;
  int i = 0;
#if COBALTMOUTH_LANE_COUNT > 1 || defined(COBALTMOUTH_NEON_INTRINSICS)
  if (count >= 8) {
    constexpr NoiseJump jump = noiseJump(4 * Draws);
    constexpr NoiseJump one = noiseJump(1);
    uint32_t start[4];
    uint32_t at = noise;
    for (int l = 0; l < 4; ++l) {
      start[l] = nextNoise(at);
      at = Draws == 2 ? nextNoise(start[l]) : start[l];
    }
#if defined(COBALTMOUTH_NEON_INTRINSICS)
    uint32x4_t lanes = vld1q_u32(start);
    const uint32x4_t multiplier = vdupq_n_u32(jump.multiplier);
    const uint32x4_t increment = vdupq_n_u32(jump.increment);
    const float32x4_t scale = vdupq_n_f32(kNoiseScale);
    uint32x4_t after = lanes;
    for (; i + 4 <= count; i += 4) {
      vst1q_f32(first + i, vmulq_f32(vcvtq_f32_s32(vreinterpretq_s32_u32(lanes)), scale));
      after = lanes;
      if constexpr (Draws == 2) {
        after = vmlaq_u32(vdupq_n_u32(one.increment), lanes, vdupq_n_u32(one.multiplier));
        if (second != nullptr)
          vst1q_f32(second + i, vmulq_f32(vcvtq_f32_s32(vreinterpretq_s32_u32(after)), scale));
      }
      lanes = vmlaq_u32(increment, lanes, multiplier);
    }
    noise = vgetq_lane_u32(after, 3);
#else
    typedef uint32_t Words __attribute__((vector_size(16)));
    typedef int32_t SignedWords __attribute__((vector_size(16)));
    typedef float Values __attribute__((vector_size(16)));
    Words lanes;
    std::memcpy(&lanes, start, sizeof lanes);
    const auto values = [](Words w) {
      return __builtin_convertvector(reinterpret_cast<SignedWords>(w), Values) * kNoiseScale;
    };
    Words after = lanes;
    for (; i + 4 <= count; i += 4) {
      const Values a = values(lanes);
      std::memcpy(first + i, &a, sizeof a);
      after = lanes;
      if constexpr (Draws == 2) {
        after = lanes * one.multiplier + one.increment;
        if (second != nullptr) {
          const Values b = values(after);
          std::memcpy(second + i, &b, sizeof b);
        }
      }
      lanes = lanes * jump.multiplier + jump.increment;
    }
    noise = after[3];
#endif
  }
#endif
  for (; i < count; ++i) {
    noise = nextNoise(noise);
    first[i] = noiseValue(noise);
    if constexpr (Draws == 2) {
      noise = nextNoise(noise);
      if (second != nullptr) second[i] = noiseValue(noise);
    }
  }
  state = noise;
}

// The noise draws of each frame (one, or two with "Mix" and "Noise") and the carrier
// samples they make with the bus audio. The carrier is finite: render hands over only what
// the link reader or its own check let through. `carrierPeak` is raised to the bus audio.
void noiseAndCarrier(const FrameSettings &s, const FrameChannels &channels, int first, int count,
                     uint32_t &state, Chunk &chunk, float &carrierPeak) {
  const float gain = s.carrierGain;
  const float *left = channels.carrierLeft + first;
  const float *right = channels.carrierRight + first;
  if (s.source == 2) {
    // Noise alone: the bus audio is not heard, but its peak is still metered.
    raisePeak(carrierPeak, left, right, count);
    noiseDraws<2>(state, count, chunk.noise, chunk.carrierRight);
    const float scale = gain * 0.5f;
    for (int i = 0; i < count; ++i) {
      chunk.carrierLeft[i] = scale * chunk.noise[i];
      chunk.carrierRight[i] = scale * chunk.carrierRight[i];
    }
    return;
  }
  // The bus audio, its peak raised as it is read, whole lanes first.
  const bool mix = s.source == 1;
  if (mix)
    noiseDraws<2>(state, count, chunk.noise, nullptr);
  else
    noiseDraws<1>(state, count, chunk.noise, nullptr);
  const Lanes gains = splat(gain);
  const Lanes busShare = splat(0.6f);
  const Lanes noiseShare = splat(0.2f);
  Lanes peak = splat(carrierPeak);
  int i = 0;
  for (; i + kLaneCount <= count; i += kLaneCount) {
    const Lanes l = loadLanes(left + i);
    const Lanes r = loadLanes(right + i);
    peak = raisedPeak(raisedPeak(peak, l), r);
    if (mix) {
      const Lanes noise = noiseShare * loadLanes(chunk.noise + i);
      storeLanes(chunk.carrierLeft + i, busShare * (gains * l) + noise);
      storeLanes(chunk.carrierRight + i, busShare * (gains * r) - noise);
    } else {
      storeLanes(chunk.carrierLeft + i, gains * l);
      storeLanes(chunk.carrierRight + i, gains * r);
    }
  }
  carrierPeak = largestLane(carrierPeak, peak);
  for (; i < count; ++i) {
    carrierPeak = raisedPeak(raisedPeak(carrierPeak, left[i]), right[i]);
    if (mix) {
      chunk.carrierLeft[i] = 0.6f * (gain * left[i]) + 0.2f * chunk.noise[i];
      chunk.carrierRight[i] = 0.6f * (gain * right[i]) - 0.2f * chunk.noise[i];
    } else {
      chunk.carrierLeft[i] = gain * left[i];
      chunk.carrierRight[i] = gain * right[i];
    }
  }
}

#if defined(__aarch64__) || defined(COBALTMOUTH_NEON_INTRINSICS) || COBALTMOUTH_LANE_COUNT > 1

// The high-pass sections of the detector (lane 0, on the microphone) and of the hiss (lane 1,
// on the noise), run side by side. High-pass sections have b2 = b0.
struct HighPassPair {
  Pair b0, b1, a1, a2, z1, z2;
};

inline HighPassPair loadPair(const Biquad &detector, const Biquad &hiss) {
  return {pairOf(detector.b0, hiss.b0), pairOf(detector.b1, hiss.b1), pairOf(detector.a1, hiss.a1),
          pairOf(detector.a2, hiss.a2), pairOf(detector.z1, hiss.z1), pairOf(detector.z2, hiss.z2)};
}

inline Pair highPass(HighPassPair &q, Pair x) {
  const Pair t = pairMul(q.b0, x);
  const Pair y = pairAdd(t, q.z1);
  q.z1 = pairSub(pairAdd(q.z2, pairMul(q.b1, x)), pairMul(q.a1, y));
  q.z2 = pairSub(t, pairMul(q.a2, y));
  return y;
}

// Detector, sibilance and level followers, gate and consonant noise: the per-frame
// recurrences of the microphone path. The level (lane 0) and sibilance (lane 1) followers
// share their steps, as do the two high-pass pairs; the hiss lane's state is kept only when
// the consonants run.
template <bool Consonants>
void followers(const FrameSettings &s, int count, MicState &state, Chunk &chunk) {
  HighPassPair first = loadPair(state.detectorHighPass[0], state.hissHighPass[0]);
  HighPassPair second = loadPair(state.detectorHighPass[1], state.hissHighPass[1]);
  Pair env = pairOf(state.levelEnv, state.sibilanceEnv);
  // The gate runs in lane 0 of its own pair, beside a copy in lane 1 that nothing reads.
  Pair gate = pairSplat(state.gateGain);
  const Pair rise = pairOf(0.02f, 0.05f);
  const Pair fall = pairOf(0.0008f, 0.004f);
  const Pair gateThreshold = pairSplat(s.gateThreshold);
  const Pair one = pairSplat(1.0f);
  const Pair zero = pairSplat(0.0f);
  const Pair gateRise = pairSplat(0.01f);
  const Pair gateFall = pairSplat(0.002f);
  const Pair consAmount = pairSplat(s.consAmount);
  const Pair six = pairSplat(6.0f);
  for (int i = 0; i < count; ++i) {
    // [x, noise] through both sections, then [|x|, |h|] for the followers.
    const Pair in = pairOf(chunk.x[i], chunk.noise[i]);
    const Pair out = highPass(second, highPass(first, in));
    const Pair level = pairAbs(pairFirsts(in, out));
    const Pair rate = pairAbove(level, env, rise, fall);
    env = pairAdd(env, pairMul(rate, pairSub(level, env)));
    // Levels, gains and the threshold are never negative.
    const Pair target = pairAbove(env, gateThreshold, one, zero);
    gate =
        pairAdd(gate, pairMul(pairAbove(target, gate, gateRise, gateFall), pairSub(target, gate)));
    chunk.gate[i] = pairLane0(gate);
    if constexpr (Consonants) {
      // consAmount · (hiss · sibilance) · 6, in lane 1.
      const Pair c = pairMul(pairMul(consAmount, pairMul(out, env)), six);
      chunk.consonant[i] = pairLane1(c);
    } else {
      chunk.consonant[i] = 0.0f;
    }
  }
  state.detectorHighPass[0].z1 = pairLane0(first.z1);
  state.detectorHighPass[0].z2 = pairLane0(first.z2);
  state.detectorHighPass[1].z1 = pairLane0(second.z1);
  state.detectorHighPass[1].z2 = pairLane0(second.z2);
  if constexpr (Consonants) {
    state.hissHighPass[0].z1 = pairLane1(first.z1);
    state.hissHighPass[0].z2 = pairLane1(first.z2);
    state.hissHighPass[1].z1 = pairLane1(second.z1);
    state.hissHighPass[1].z2 = pairLane1(second.z2);
  }
  state.levelEnv = pairLane0(env);
  state.sibilanceEnv = pairLane1(env);
  state.gateGain = pairLane0(gate);
}
#else
// Detector, sibilance and level followers, gate and consonant noise: the per-frame
// recurrences of the microphone path.
template <bool Consonants>
void followers(const FrameSettings &s, int count, MicState &state, Chunk &chunk) {
  Biquad detector0 = state.detectorHighPass[0];
  Biquad detector1 = state.detectorHighPass[1];
  Biquad hiss0 = state.hissHighPass[0];
  Biquad hiss1 = state.hissHighPass[1];
  float sibilanceEnv = state.sibilanceEnv;
  float levelEnv = state.levelEnv;
  float gateGain = state.gateGain;
  const float gateThreshold = s.gateThreshold;
  const float consAmount = s.consAmount;
  for (int i = 0; i < count; ++i) {
    const float x = chunk.x[i];
    const float h = step(detector1, step(detector0, x));
    const float absH = __builtin_fabsf(h);
    sibilanceEnv += (absH > sibilanceEnv ? 0.05f : 0.004f) * (absH - sibilanceEnv);
    const float absX = __builtin_fabsf(x);
    levelEnv += (absX > levelEnv ? 0.02f : 0.0008f) * (absX - levelEnv);
    const float target = levelEnv > gateThreshold ? 1.0f : 0.0f;
    gateGain += (target > gateGain ? 0.01f : 0.002f) * (target - gateGain);
    chunk.gate[i] = gateGain;
    if constexpr (Consonants) {
      const float hiss = step(hiss1, step(hiss0, chunk.noise[i]));
      chunk.consonant[i] = consAmount * (hiss * sibilanceEnv) * 6.0f;
    } else {
      chunk.consonant[i] = 0.0f;
    }
  }
  state.detectorHighPass[0] = detector0;
  state.detectorHighPass[1] = detector1;
  state.hissHighPass[0] = hiss0;
  state.hissHighPass[1] = hiss1;
  state.sibilanceEnv = sibilanceEnv;
  state.levelEnv = levelEnv;
  state.gateGain = gateGain;
}
#endif

// The microphone path of frames [first, first + count): samples, noise, carrier samples,
// followers, gate and consonant noise.
void micPass(const FrameSettings &s, const FrameChannels &channels, int first, int count,
             MicState &state, Chunk &chunk, SignalPeaks &peaks) {
  micSamples(s, channels, first, count, chunk.x, peaks.input);
  noiseAndCarrier(s, channels, first, count, state.noiseState, chunk, peaks.carrier);
  if (s.consAmount > 0.0f)
    followers<true>(s, count, state, chunk);
  else
    followers<false>(s, count, state, chunk);
}

// The analysis sections of P lane groups over a chunk: band envelopes, and each frame's
// envelope times band weight into `weighted`.
template <int P>
inline void analysisPass(SectionLanes *first, SectionLanes *second, Lanes *env, const Lanes *weight,
                         Lanes attackStep, Lanes releaseStep, const float *x,
                         Lanes (*weighted)[kChunk], int count) {
  // Local copies stay in registers across the frame loop.
  SectionLanes a[std::size_t{P}];
  SectionLanes b[std::size_t{P}];
  Lanes e[std::size_t{P}];
  Lanes w[std::size_t{P}];
  for (int p = 0; p < P; ++p) {
    a[p] = first[p];
    b[p] = second[p];
    e[p] = env[p];
    w[p] = weight[p];
  }
  for (int i = 0; i < count; ++i) {
    const Lanes in = splat(x[i]);
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) {
      const Lanes out = bandPass(b[p], bandPass(a[p], in));
      const Lanes level = absLanes(out);
      const Lanes step = select(aboveNonNegative(level, e[p]), attackStep, releaseStep);
      e[p] = mulAdd(e[p], step, level - e[p]);
      weighted[p][i] = e[p] * w[p];
    }
  }
  for (int p = 0; p < P; ++p) {
    first[p] = a[p];
    second[p] = b[p];
    env[p] = e[p];
  }
}

// One carrier channel through the sections of P lane groups, adding each band times its
// weighted envelope to the frame's lane sums.
template <int P, bool FirstGroups>
inline void carrierPass(SectionLanes *first, SectionLanes *second, const float *carrier,
                        Lanes (*weighted)[kChunk], Lanes *sums, int count) {
  SectionLanes a[std::size_t{P}];
  SectionLanes b[std::size_t{P}];
  for (int p = 0; p < P; ++p) {
    a[p] = first[p];
    b[p] = second[p];
  }
  for (int i = 0; i < count; ++i) {
    const Lanes in = splat(carrier[i]);
    const Lanes lowest = bandPass(b[0], bandPass(a[0], in));
    Lanes sum = FirstGroups ? lowest * weighted[0][i] : mulAdd(sums[i], lowest, weighted[0][i]);
#pragma GCC unroll 4
    for (int p = 1; p < P; ++p)
      sum = mulAdd(sum, bandPass(b[p], bandPass(a[p], in)), weighted[p][i]);
    sums[i] = sum;
  }
  for (int p = 0; p < P; ++p) {
    first[p] = a[p];
    second[p] = b[p];
  }
}

// Lane groups run together in one pass: as many as keep their section states in registers.
#if defined(COBALTMOUTH_NEON_INTRINSICS)
constexpr int kGroupsPerPass = 1; // sixteen vector registers
#else
constexpr int kGroupsPerPass = 2;
#endif

// The bands of G lane groups: envelopes (unless Hold) and the weighted carrier band sums.
template <int G, bool Hold> struct BandPass {
  static constexpr int kGroups = G;
  static constexpr bool kHold = Hold;
  SectionLanes section[kBankCount][std::size_t{G}];
  Lanes env[std::size_t{G}];
  Lanes weight[std::size_t{G}];
  Lanes heldWeighted[std::size_t{G}];

  template <int G0>
  void runGroups(const FrameSettings &s, Chunk &chunk, int count, Lanes (*weighted)[kChunk],
                 Lanes *sumL, Lanes *sumR) {
    constexpr int P = G - G0 < kGroupsPerPass ? G - G0 : kGroupsPerPass;
    if constexpr (Hold) {
      for (int p = 0; p < P; ++p)
        for (int i = 0; i < count; ++i) weighted[p][i] = heldWeighted[G0 + p];
    } else {
      analysisPass<P>(&section[kAnalysisFirst][G0], &section[kAnalysisSecond][G0], &env[G0],
                      &weight[G0], splat(s.attackStep), splat(s.releaseStep), chunk.x, weighted,
                      count);
    }
    carrierPass<P, G0 == 0>(&section[kCarrierLeftFirst][G0], &section[kCarrierLeftSecond][G0],
                            chunk.carrierLeft, weighted, sumL, count);
    carrierPass<P, G0 == 0>(&section[kCarrierRightFirst][G0], &section[kCarrierRightSecond][G0],
                            chunk.carrierRight, weighted, sumR, count);
    if constexpr (G0 + P < G) runGroups<G0 + P>(s, chunk, count, weighted, sumL, sumR);
  }

#if defined(__aarch64__)
  void run(const FrameSettings &s, Chunk &chunk, int count) {
    runBandsInOnePass(*this, s, chunk, count);
  }
#else
  void run(const FrameSettings &s, Chunk &chunk, int count) {
    Lanes weighted[2][kChunk];
    Lanes sumL[kChunk];
    Lanes sumR[kChunk];
    runGroups<0>(s, chunk, count, weighted, sumL, sumR);
    laneSums(sumL, chunk.sumLeft, count);
    laneSums(sumR, chunk.sumRight, count);
  }
#endif
};

// Consonants, dry mix, gate, width, drive and output level: no state, so several frames at
// once. The chunk's arrays are padded to whole lanes.
void outputPass(const FrameSettings &s, Chunk &chunk, int count, Lanes &peakLeft,
                Lanes &peakRight) {
  const Lanes dryAmount = splat(s.dryAmount);
  const Lanes half = splat(0.5f);
  const Lanes widthAmount = splat(s.widthAmount);
  const Lanes drive = splat(s.drive);
  const Lanes outScale = splat(s.outScale);
  const Lanes consonantRight = splat(0.9f);
  for (int i = 0; i < count; i += kLaneCount) {
    const Lanes consonant = loadLanes(chunk.consonant + i);
    const Lanes sumL = loadLanes(chunk.sumLeft + i) + consonant;
    const Lanes sumR = mulAdd(loadLanes(chunk.sumRight + i), consonantRight, consonant);
    const Lanes dry = dryAmount * loadLanes(chunk.x + i);
    const Lanes gate = loadLanes(chunk.gate + i);
    const Lanes left = mulAdd(dry, gate, sumL);
    const Lanes right = mulAdd(dry, gate, sumR);
    const Lanes mid = (left + right) * half;
    const Lanes side = widthAmount * (left - right) * half;
    const Lanes outLeft = outScale * fastTanh(drive * (mid + side));
    const Lanes outRight = outScale * fastTanh(drive * (mid - side));
    storeLanes(chunk.outLeft + i, outLeft);
    storeLanes(chunk.outRight + i, outRight);
    peakLeft = raisedPeak(peakLeft, outLeft);
    peakRight = raisedPeak(peakRight, outRight);
  }
}

// The lane groups of band slots 0 .. bands-1, taken from the state as it is stored; lanes
// past `bands` (a part-filled last group) are silent sections with no weight.
template <int G, bool Hold>
void loadGroups(BandPass<G, Hold> &pass, const BandState &state, const FrameSettings &s) {
  const Lanes zero = splat(0.0f);
  for (int g = 0; g < G; ++g) {
    const int at = g * kLaneCount;
    const LaneMask active = lanesBelow(s.bands - at);
    for (int b = 0; b < kBankCount; ++b) {
      pass.section[b][g] = loadSection(state.bandFilters.banks[b], at, active);
    }
    pass.env[g] = select(active, loadLanes(state.bandEnv + at), zero);
    pass.weight[g] = select(active, loadLanes(s.bandWeight + at), zero);
    pass.heldWeighted[g] = select(active, loadLanes(state.heldEnv + at), zero) * pass.weight[g];
  }
}

// Writes the states and envelopes of slots 0 .. bands-1 back; other slots keep theirs.
// Returns whether all of them are finite: a NaN or an infinity times zero makes the probe NaN.
template <int G, bool Hold>
bool storeGroups(const BandPass<G, Hold> &pass, BandState &state, int bands) {
  const Lanes zero = splat(0.0f);
  Lanes probe = zero;
  for (int g = 0; g < G; ++g) {
    const int at = g * kLaneCount;
    const LaneMask active = lanesBelow(bands - at);
    for (int b = 0; b < kBankCount; ++b) {
      SectionBank &bank = state.bandFilters.banks[b];
      const SectionLanes &q = pass.section[b][g];
      const Lanes z1 = select(active, q.z1, loadLanes(bank.z1 + at));
      const Lanes z2 = select(active, q.z2, loadLanes(bank.z2 + at));
      storeLanes(bank.z1 + at, z1);
      storeLanes(bank.z2 + at, z2);
      probe = mulAdd(mulAdd(probe, z1, zero), z2, zero);
    }
    const Lanes env = select(active, pass.env[g], loadLanes(state.bandEnv + at));
    storeLanes(state.bandEnv + at, env);
    probe = mulAdd(probe, env, zero);
  }
  return laneSum(probe) == 0.0f;
}

// Whether the microphone path's running state is finite, by the same probe.
bool micStateIsFinite(const MicState &mic) {
  const float values[] = {mic.sibilanceEnv,
                          mic.levelEnv,
                          mic.gateGain,
                          mic.detectorHighPass[0].z1,
                          mic.detectorHighPass[0].z2,
                          mic.detectorHighPass[1].z1,
                          mic.detectorHighPass[1].z2,
                          mic.hissHighPass[0].z1,
                          mic.hissHighPass[0].z2,
                          mic.hissHighPass[1].z1,
                          mic.hissHighPass[1].z2};
  float probe = 0.0f;
  for (float v : values) probe += v * 0.0f;
  return probe == 0.0f;
}

template <int G, bool Hold>
bool runBlock(const FrameSettings &settings, const FrameChannels &channels, BandState &state,
              MicState &mic, SignalPeaks &peaks) {
  BandPass<G, Hold> bandPass;
  loadGroups(bandPass, state, settings);
  Chunk chunk;
  Lanes outPeakLeft = splat(0.0f);
  Lanes outPeakRight = splat(0.0f);
  for (int first = 0; first < channels.frames; first += kChunk) {
    const int count = channels.frames - first < kChunk ? channels.frames - first : kChunk;
    micPass(settings, channels, first, count, mic, chunk, peaks);
    bandPass.run(settings, chunk, count);
    // Pad to whole lanes so the output pass reads defined values.
    const int padded = (count + kLaneCount - 1) / kLaneCount * kLaneCount;
    for (int i = count; i < padded; ++i) {
      chunk.x[i] = chunk.gate[i] = chunk.consonant[i] = 0.0f;
      chunk.sumLeft[i] = chunk.sumRight[i] = 0.0f;
    }
    // Frames past count are silent inputs: their outputs are zero and raise no peak.
    outputPass(settings, chunk, padded, outPeakLeft, outPeakRight);
    if (channels.outLeft != nullptr)
      std::memcpy(channels.outLeft + first, chunk.outLeft,
                  sizeof(float) * static_cast<size_t>(count));
    if (channels.outRight != nullptr)
      std::memcpy(channels.outRight + first, chunk.outRight,
                  sizeof(float) * static_cast<size_t>(count));
  }
  if (channels.outLeft != nullptr) peaks.output = largestLane(peaks.output, outPeakLeft);
  if (channels.outRight != nullptr) peaks.output = largestLane(peaks.output, outPeakRight);
  const bool bandsFinite = storeGroups(bandPass, state, settings.bands);
  return micStateIsFinite(mic) && bandsFinite;
}

template <int G>
bool runBlockWithHold(const FrameSettings &settings, const FrameChannels &channels,
                      BandState &state, MicState &mic, SignalPeaks &peaks) {
  if (settings.hold) return runBlock<G, true>(settings, channels, state, mic, peaks);
  return runBlock<G, false>(settings, channels, state, mic, peaks);
}

constexpr int groupsFor(int bands) { return (bands + kLaneCount - 1) / kLaneCount; }

} // namespace

bool vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandState &bands,
                 MicState &mic, SignalPeaks &peaks) {
  if (settings.bands <= 8)
    return runBlockWithHold<groupsFor(8)>(settings, channels, bands, mic, peaks);
  if (settings.bands <= 12)
    return runBlockWithHold<groupsFor(12)>(settings, channels, bands, mic, peaks);
  return runBlockWithHold<groupsFor(16)>(settings, channels, bands, mic, peaks);
}

} // namespace cobaltmouth::COBALTMOUTH_LANE_ISA