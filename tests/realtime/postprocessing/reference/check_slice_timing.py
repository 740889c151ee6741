#!/usr/bin/python3
"""Recomputes a slice scan-time correction with scipy and numpy.

Input: a text file. First line: method (spline, linear or sinc), columns, rows, slices, T,
descending (0/1), interleaving (0 none, 1 from the first slice, 2 from the second), TR, inter-slice
time. Then T lines of the original volumes and T lines of the corrected ones (voxel (x, y, z) at
(z * rows + y) * columns + x).

Slice positions follow the acquisition order; shift = position * inter-slice time / TR. The
corrected value at volume t >= 1 is the time course interpolated at t - shift: scipy's CubicSpline
with first derivative 0 at both ends (spline), numpy.interp (linear; also the sinc method's first
and last three volumes), or the raised-cosine tapered sinc over six samples (sinc), then limited to
0..65535 and rounded. Volume 0 is unchanged. Every value must agree within 0.5 + 1e-2 (rounding of
a value computed in single precision). Exits 1 on any mismatch.
"""
import math
import sys

import numpy as np
from scipy.interpolate import CubicSpline


def position(s, n, descending, interleaving):
    r = n - 1 - s if descending else s
    order = list(range(n))
    if interleaving == 1:
        order = list(range(0, n, 2)) + list(range(1, n, 2))
    elif interleaving == 2:
        order = list(range(1, n, 2)) + list(range(0, n, 2))
    return order.index(r)


def sinc_weights(shift):
    weights = []
    for j in range(6):
        x = (j - 3 + shift) * math.pi
        if abs(x) < 1e-5:
            weights.append(1.0)
        else:
            weights.append((0.5 * math.cos(x / 3.5) + 0.5) * math.sin(x) / x)
    weights = np.array(weights)
    return weights / weights.sum()


def main(path):
    with open(path) as stream:
        head = stream.readline().split()
        rows_of_numbers = [np.array(line.split(), dtype=np.int64) for line in stream if line.strip()]
    method = head[0]
    columns, rows, slices, t_count, descending, interleaving = (int(v) for v in head[1:7])
    tr, inter_slice = float(head[7]), float(head[8])
    original = np.array(rows_of_numbers[:t_count]).astype(np.int16).astype(np.float64)
    corrected = np.array(rows_of_numbers[t_count:2 * t_count])
    plane = columns * rows
    times = np.arange(t_count, dtype=np.float64)
    failures = 0
    for z in range(slices):
        shift = position(z, slices, descending, interleaving) * inter_slice / tr
        weights = sinc_weights(shift)
        for v in range(z * plane, (z + 1) * plane):
            y = original[:, v]
            at = times[1:] - shift
            if method == "spline":
                expected = CubicSpline(times, y, bc_type="clamped")(at)
            else:
                expected = np.interp(at, times, y)
                if method == "sinc":
                    for t in range(3, t_count - 3):
                        expected[t - 1] = np.dot(y[t - 3:t + 3], weights)
            expected = np.clip(expected, 0, 65535)
            got = corrected[1:, v]
            if corrected[0, v] != rows_of_numbers[0][v]:
                print(f"voxel {v}: volume 0 changed")
                failures += 1
            bad = np.abs(got - expected) > 0.5 + 1e-2
            for t in np.nonzero(bad)[0]:
                print(f"{method} voxel {v} volume {t + 1}: {got[t]} expected {expected[t]:.4f}")
                failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
