// SPDX-License-Identifier: MIT
// The vocoder kernel's parts for ARM's NEON, on both ARM targets: the microphone path's pairs,
// and AArch64's single pass over all six sections of a lane group. Included only by
// vocode_kernel.h, inside the kernel's namespace.
#pragma once

// Two lanes side by side for the microphone path.
using Pair = float32x2_t;
inline Pair pairOf(float lane0, float lane1) { return vset_lane_f32(lane1, vdup_n_f32(lane0), 1); }
inline Pair pairSplat(float x) { return vdup_n_f32(x); }
inline Pair pairMul(Pair a, Pair b) { return vmul_f32(a, b); }
inline Pair pairAdd(Pair a, Pair b) { return vadd_f32(a, b); }
inline Pair pairSub(Pair a, Pair b) { return vsub_f32(a, b); }
inline Pair pairAbs(Pair a) { return vabs_f32(a); }
// a > b ? x : y, lane by lane, for a and b not negative: compared as integers, which order
// them as floats (GCC makes scalar code of ARMv7 NEON's float comparisons).
inline Pair pairAbove(Pair a, Pair b, Pair x, Pair y) {
  return vbsl_f32(vcgt_s32(vreinterpret_s32_f32(a), vreinterpret_s32_f32(b)), x, y);
}
// Lane 0 of a, then lane 0 of b.
inline Pair pairFirsts(Pair a, Pair b) { return vtrn_f32(a, b).val[0]; }
inline float pairLane0(Pair a) { return vget_lane_f32(a, 0); }
inline float pairLane1(Pair a) { return vget_lane_f32(a, 1); }

#if defined(__aarch64__)
// All six sections of one lane group in one pass over the chunk (thirty-two vector
// registers hold them). The two analysis sections share their coefficients, as do the
// four carrier sections: the design gives them the same. `inputs` holds each frame's
// microphone and carrier samples side by side; `sums` each frame's left and right lanes.
template <bool FirstGroup, class Pass>
void runGroupInOnePass(Pass &pass, int g, const FrameSettings &s, const float *inputs,
                       Lanes (*sums)[2], int count) {
  auto &section = pass.section;
  constexpr bool Hold = Pass::kHold;
  SectionLanes analysis = section[kAnalysisFirst][g];
  SectionLanes analysisSecond = analysis;
  analysisSecond.z1 = section[kAnalysisSecond][g].z1;
  analysisSecond.z2 = section[kAnalysisSecond][g].z2;
  SectionLanes carrier[4];
  const Bank carrierBanks[4] = {kCarrierLeftFirst, kCarrierLeftSecond, kCarrierRightFirst,
                                kCarrierRightSecond};
  for (int c = 0; c < 4; ++c) {
    carrier[c] = section[kCarrierLeftFirst][g];
    carrier[c].z1 = section[carrierBanks[c]][g].z1;
    carrier[c].z2 = section[carrierBanks[c]][g].z2;
  }
  Lanes e = pass.env[g];
  const Lanes w = pass.weight[g];
  const Lanes held = pass.heldWeighted[g];
  const Lanes attackStep = splat(s.attackStep);
  const Lanes releaseStep = splat(s.releaseStep);
  for (int i = 0; i < count; ++i) {
    // The frame's three samples in one register, each section taking its own by element.
    const float32x4_t in = vld1q_f32(inputs + 3 * i);
    Lanes weighted = held;
    if constexpr (!Hold) {
      const Lanes out = bandPass(analysisSecond, bandPass(analysis, vdupq_laneq_f32(in, 0)));
      const Lanes level = absLanes(out);
      const Lanes step = select(aboveNonNegative(level, e), attackStep, releaseStep);
      e = mulAdd(e, step, level - e);
      weighted = e * w;
    }
    const Lanes left = bandPass(carrier[1], bandPass(carrier[0], vdupq_laneq_f32(in, 1)));
    const Lanes right = bandPass(carrier[3], bandPass(carrier[2], vdupq_laneq_f32(in, 2)));
    if constexpr (FirstGroup) {
      sums[i][0] = left * weighted;
      sums[i][1] = right * weighted;
    } else {
      sums[i][0] = mulAdd(sums[i][0], left, weighted);
      sums[i][1] = mulAdd(sums[i][1], right, weighted);
    }
  }
  section[kAnalysisFirst][g] = analysis;
  section[kAnalysisSecond][g].z1 = analysisSecond.z1;
  section[kAnalysisSecond][g].z2 = analysisSecond.z2;
  for (int c = 0; c < 4; ++c) {
    section[carrierBanks[c]][g].z1 = carrier[c].z1;
    section[carrierBanks[c]][g].z2 = carrier[c].z2;
  }
  pass.env[g] = e;
}

// The bands of every lane group, one group at a time over the chunk, and the frames' lane sums.
template <class Pass>
void runBandsInOnePass(Pass &pass, const FrameSettings &s, Chunk &chunk, int count) {
  // One float past the last frame, which the last frame's load reads.
  alignas(16) float inputs[3 * kChunk + 1];
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const float32x4x3_t frames = {{vld1q_f32(chunk.x + i), vld1q_f32(chunk.carrierLeft + i),
                                   vld1q_f32(chunk.carrierRight + i)}};
    vst3q_f32(inputs + 3 * i, frames);
  }
  for (; i < count; ++i) {
    inputs[3 * i] = chunk.x[i];
    inputs[3 * i + 1] = chunk.carrierLeft[i];
    inputs[3 * i + 2] = chunk.carrierRight[i];
  }
  inputs[3 * count] = 0.0f;
  Lanes sums[kChunk][2];
  runGroupInOnePass<true>(pass, 0, s, inputs, sums, count);
  for (int g = 1; g < Pass::kGroups; ++g) runGroupInOnePass<false>(pass, g, s, inputs, sums, count);
  // Lane sums, four frames at once by pairwise additions: (v0 + v1) + (v2 + v3).
  i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int c = 0; c < 2; ++c) {
      float *out = c == 0 ? chunk.sumLeft : chunk.sumRight;
      vst1q_f32(out + i, vpaddq_f32(vpaddq_f32(sums[i][c], sums[i + 1][c]),
                                    vpaddq_f32(sums[i + 2][c], sums[i + 3][c])));
    }
  }
  for (; i < count; ++i) {
    chunk.sumLeft[i] = laneSum(sums[i][0]);
    chunk.sumRight[i] = laneSum(sums[i][1]);
  }
}
#endif
