// SPDX-License-Identifier: MIT
// tanh on every lane at once, to a few units in the last place: tanh(a) = e/(e + 2) with
// e = expm1(2a), where expm1 reduces 2a by whole multiples of ln 2 and evaluates the rest as
// a polynomial. Beyond |a| = 9 single-precision tanh is ±1. The limit is taken so that a NaN
// lane also becomes 9: nothing below converts a NaN to an integer.
#pragma once

#include "vocoder/lanes.h"

namespace cobaltmouth::COBALTMOUTH_LANE_ISA {

inline Lanes fastTanh(Lanes x) {
  const Lanes nine = splat(9.0f);
  Lanes a = absLanes(x);
  a = select(belowNonNegative(a, nine), a, nine);
  const Lanes y = a + a;
  const LaneBits k = truncateToBits(mulAdd(splat(0.5f), y, splat(1.44269504f)));
  const Lanes kf = bitsToFloat(k);
  // y - k·ln2 in two steps: the high part of ln 2 has few bits, so k·high is exact.
  const Lanes r = mulSub(mulSub(y, kf, splat(0.693145751953125f)), kf, splat(1.42860677e-06f));
  Lanes p = splat(1.0f / 5040.0f);
  p = mulAdd(splat(1.0f / 720.0f), p, r);
  p = mulAdd(splat(1.0f / 120.0f), p, r);
  p = mulAdd(splat(1.0f / 24.0f), p, r);
  p = mulAdd(splat(1.0f / 6.0f), p, r);
  p = mulAdd(splat(0.5f), p, r);
  p = mulAdd(splat(1.0f), p, r);
  const Lanes expm1r = p * r;
  const Lanes scale = powerOfTwo(k);
  const Lanes expm1y = mulAdd(scale - splat(1.0f), scale, expm1r);
  const Lanes t = divide(expm1y, expm1y + splat(2.0f));
  return withSignOf(t, x);
}

} // namespace cobaltmouth::COBALTMOUTH_LANE_ISA
