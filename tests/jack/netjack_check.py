#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the netjack2 test's results: the recorded output is vocoded with the 110 Hz saw
(its power at the saw's harmonics far above the power between them), and jack_iodelay
measured one delay throughout. Prints the delay. Usage: netjack_check.py OUT.wav IODELAY.log"""
import cmath
import math
import re
import struct
import sys
import wave


def samples(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
        width = w.getsampwidth()
        rate = w.getframerate()
    if width == 2:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(frames) // 2), frames)]
    elif width == 4:
        values = [v / 2147483648.0 for v in struct.unpack("<%di" % (len(frames) // 4), frames)]
    else:
        raise SystemExit("netjack_check: unexpected sample width %d" % width)
    return values, rate


def power(x, rate, hz):
    """Power at `hz` under a Hann window (one term of the Fourier sum)."""
    n = len(x)
    total = 0j
    step = cmath.exp(-2j * math.pi * hz / rate)
    turn = 1 + 0j
    for i, v in enumerate(x):
        total += v * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) * turn
        turn *= step
    return abs(total) ** 2 / n


def main():
    x, rate = samples(sys.argv[1])
    x = x[len(x) // 3:]  # after the start
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    print("netjack: output rms %.4f" % rms)
    if rms < 1e-3:
        raise SystemExit("netjack_check: the output is silent")
    on = sum(power(x, rate, 110.0 * k) for k in range(1, 9))
    off = sum(power(x, rate, 110.0 * k + 55.0) for k in range(1, 9))
    print("netjack: power at the carrier's harmonics / between them: %.1f" % (on / max(off, 1e-30)))
    if on < 10.0 * off:
        raise SystemExit("netjack_check: the output does not follow the carrier")
    with open(sys.argv[2]) as f:
        delays = [float(m.group(1)) for m in re.finditer(r"([0-9.]+) frames\s+([0-9.]+) ms total",
                                                          f.read())]
    if len(delays) < 3:
        raise SystemExit("netjack_check: jack_iodelay measured nothing")
    print("netjack: round trip delay %.0f frames (%.2f ms at %d Hz), %d readings"
          % (delays[-1], 1000.0 * delays[-1] / rate, rate, len(delays)))
    if max(delays[1:]) - min(delays[1:]) > 1.0:
        raise SystemExit("netjack_check: the delay moved: %s" % delays)


if __name__ == "__main__":
    main()
