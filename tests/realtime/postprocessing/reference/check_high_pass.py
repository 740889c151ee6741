#!/usr/bin/python3
"""Recomputes a GLM-Fourier high-pass filter with numpy.linalg.lstsq.

Input: a text file; first line N, voxels, cycles; then N lines of the original volumes and N lines
of the filtered ones. Samples are signed 16-bit values stored unsigned. The design holds sin and
cos of k = 1..cycles cycles over the run, a linear trend from -1 to 1 and a constant. A voxel whose
time course is constant becomes 0; any other gets the least-squares residual plus its mean,
limited to 0..32767. Every value must agree within 0.5 + 1e-2. Exits 1 on any mismatch.
"""
import sys

import numpy as np


def main(path):
    with open(path) as stream:
        n, voxels, cycles = (int(v) for v in stream.readline().split())
        rows = [np.array(line.split(), dtype=np.int64) for line in stream if line.strip()]
    original = np.array(rows[:n]).astype(np.uint16).astype(np.int16).astype(np.float64)
    filtered = np.array(rows[n:2 * n])
    t = np.arange(n)
    columns = []
    for k in range(1, cycles + 1):
        columns += [np.sin(2 * np.pi * k * t / n), np.cos(2 * np.pi * k * t / n)]
    columns += [t * 2.0 / (n - 1) - 1.0, np.ones(n)]
    design = np.column_stack(columns)
    failures = 0
    for v in range(voxels):
        y = original[:, v]
        if np.all(y == y[0]):
            expected = np.zeros(n)
        else:
            beta = np.linalg.lstsq(design, y, rcond=None)[0]
            expected = np.clip(y - design @ beta + y.mean(), 0, 32767)
        bad = np.abs(filtered[:, v] - expected) > 0.5 + 1e-2
        for i in np.nonzero(bad)[0]:
            print(f"voxel {v} volume {i}: {filtered[i, v]} expected {expected[i]:.4f}")
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
