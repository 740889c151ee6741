#!/usr/bin/python3
"""Recomputes the slice view's trilinear map samples with scipy.ndimage.map_coordinates (order 1).

Usage: check_trilinear_samples.py <map.f32> <columns> <rows> <slices> <samples.txt>
map.f32 holds slices x rows x columns little-endian float32 values (column fastest); every line of
samples.txt holds "column row slice value" as the program sampled it. Exits 1 when a value differs
from the reference by more than 1e-4 x (1 + |reference|).
"""
import sys

import numpy as np
from scipy import ndimage


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    columns, rows, slices = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    volume = np.fromfile(sys.argv[1], dtype="<f4").reshape(slices, rows, columns).astype(np.float64)
    samples = np.loadtxt(sys.argv[5], ndmin=2)
    coordinates = np.vstack([samples[:, 2], samples[:, 1], samples[:, 0]])
    reference = ndimage.map_coordinates(volume, coordinates, order=1, mode="nearest")
    worst = 0
    for (column, row, slice_, value), expected in zip(samples, reference):
        error = abs(value - expected)
        if error > 1e-4 * (1 + abs(expected)):
            print(f"({column}, {row}, {slice_}): program {value}, scipy {expected}")
            worst = 1
    print(f"{len(reference)} samples compared")
    return worst


if __name__ == "__main__":
    sys.exit(main())
