#!/usr/bin/python3
"""Checks the response kernel and the convolved task predictors against scipy.stats.gamma.

The response: gamma(p0/p2, scale p2) - gamma(p1/p3, scale p3) / p4 of the time since the onset
p5 (0 up to the onset), sampled every step from 0 up to the window p6 (steps of TR for volume
protocols, of 1 ms for millisecond protocols), normalised to sum 1 over all its samples.

Input lines (whitespace separated):
  kernel trMs ms p0 .. p6 length n k0 .. k(n-1)
      the kernel of TR trMs (ms = 1: millisecond protocol), its full length and its first n
      stored samples. Tolerance 1e-5 times the largest magnitude.
  volume trMs n k x0 .. x(n-1) y0 .. y(n-1)
      y = the boxcar x convolved with the first k kernel samples (default response), cut at n.
  msec trMs n e s0 t0 h0 .. s(e-1) t(e-1) h(e-1) y0 .. y(n-1)
      y = the events (start, end in ms, height) as a 1 ms boxcar, convolved with kernel lags
      1 .. min(length - 3, 18001) and sampled at the volume boundaries v x trMs (y0 = 0).
  Both with a tolerance of 1e-4 times max(1, largest reference magnitude).
Exits 1 on any mismatch.
"""
import sys

import numpy as np
from scipy.stats import gamma

DEFAULT = [6.0, 16.0, 1.0, 1.0, 6.0, 0.0, 32.0]
CAPACITY = 18002


def response(step_ms, p):
    length = int(np.float32(p[6]) / (np.float32(step_ms) / np.float32(1000))) + 1
    t = np.arange(length) * step_ms / 1000.0 - p[5]
    h = gamma.pdf(t, p[0] / p[2], scale=p[2]) - gamma.pdf(t, p[1] / p[3], scale=p[3]) / p[4]
    h = np.where(t > 0, h, 0.0)
    return length, h / abs(h.sum())


def check_kernel(f):
    tr, ms = int(f[0]), f[1] == "1"
    p = [float(v) for v in f[2:9]]
    length, n = int(f[9]), int(f[10])
    ours = np.array(f[11:], dtype=float)
    ref_length, ref = response(1 if ms else tr, p)
    if length != ref_length or n != min(ref_length, CAPACITY) or len(ours) != n:
        return [f"kernel TR {tr}: length {length} ({n} stored), expected {ref_length}"]
    bad = np.abs(ours - ref[:n]) > 1e-5 * np.max(np.abs(ref))
    return [f"kernel TR {tr} ms {ms}: samples {np.nonzero(bad)[0][:10]} differ"] if bad.any() else []


def compare(label, ours, ref):
    tol = 1e-4 * max(1.0, np.max(np.abs(ref)))
    bad = np.abs(ours - ref) > tol
    if bad.any():
        return [f"{label}: at {np.nonzero(bad)[0][:10]} ours {ours[bad][:5]}, reference {ref[bad][:5]}"]
    return []


def check_volume(f):
    tr, n, k = int(f[0]), int(f[1]), int(f[2])
    x = np.array(f[3:3 + n], dtype=float)
    ours = np.array(f[3 + n:], dtype=float)
    _, kernel = response(tr, DEFAULT)
    ref = np.convolve(x, kernel[:k])[:n]
    return compare(f"volume TR {tr}", ours, ref)


def check_msec(f):
    tr, n, e = int(f[0]), int(f[1]), int(f[2])
    events = np.array(f[3:3 + 3 * e], dtype=float).reshape(e, 3)
    ours = np.array(f[3 + 3 * e:], dtype=float)
    length, kernel = response(1, DEFAULT)
    samples = tr * n
    u = np.zeros(samples)
    for start, end, height in events:
        u[int(max(start, 0)):int(min(end, samples))] = height
    largest = min(length - 3, CAPACITY - 1)
    ref = np.zeros(n)
    for v in range(1, n):
        j = v * tr
        lags = np.arange(1, min(largest, j) + 1)
        ref[v] = np.sum(kernel[lags] * u[j - lags])
    return compare(f"msec TR {tr}", ours, ref)


def main():
    problems = []
    checked = 0
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            kind = fields[0]
            if kind == "kernel":
                problems += check_kernel(fields[1:])
            elif kind == "volume":
                problems += check_volume(fields[1:])
            elif kind == "msec":
                problems += check_msec(fields[1:])
            else:
                problems.append(f"unknown line {kind}")
            checked += 1
    for p in problems:
        print(p)
    print(f"{checked} lines checked, {len(problems)} mismatches")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
