#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the netjack2 test's results: the recorded output is vocoded with the 110 Hz saw
(its power at the saw's harmonics far above the power at the quarter, half and three-quarter
points between them, which also fails a tone a few hertz off a harmonic), and jack_iodelay
measured one delay throughout. Prints the delay. Usage: netjack_check.py OUT.wav IODELAY.log

The spectrum is judged in windows of 8192 frames (170 ms, fine enough to part the harmonics
from the frequencies between them) and the median window decides. A real-time chain under
starvation drops or repeats a block here and there (xruns on either server, netjack2's late
packets, the recorder's own); each such step turns the saw's phase, which one transform over
the whole recording would take for a spectrum that no longer follows the carrier. A window
holds few of them, and an output that is not vocoded fails in every window."""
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


WINDOW = 8192


def harmonic_ratio(x, rate):
    """Power at the saw's first eight harmonics over the mean power between them."""
    on = sum(power(x, rate, 110.0 * k) for k in range(1, 9))
    off = sum(power(x, rate, 110.0 * k + d) for k in range(1, 9) for d in (27.5, 55.0, 82.5)) / 3
    return on / max(off, 1e-30)


def main():
    x, rate = samples(sys.argv[1])
    x = x[len(x) // 3:]  # after the start
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    print("netjack: output rms %.4f" % rms)
    if rms < 1e-3:
        raise SystemExit("netjack_check: the output is silent")
    ratios = sorted(harmonic_ratio(x[start:start + WINDOW], rate)
                    for start in range(0, len(x) - WINDOW + 1, WINDOW))
    median = ratios[len(ratios) // 2]
    print("netjack: power at the carrier's harmonics / between them: median %.1f over %d windows"
          " (lowest %.1f)" % (median, len(ratios), ratios[0]))
    if median < 10.0:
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
