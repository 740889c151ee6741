#!/usr/bin/python3
"""Checks the program's cluster-size images against scipy.ndimage.label with 8-connectivity.

Usage: check_cluster_sizes.py <file>
The file holds blocks of
    slice <name> <columns> <rows> <threshold>
    <rows lines of combined map values>
    <rows lines of cluster sizes from the program>
For every pixel the expected size is the pixel count of its 8-connected component of the pixels
whose value is at or above the threshold (0 for the others); sizes must match exactly.
Prints every mismatching slice and exits 1 when any differs.
"""
import sys

import numpy as np
from scipy import ndimage


def read_blocks(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    i = 0
    while i < len(lines):
        head = lines[i]
        if head[0] != "slice":
            raise ValueError(f"line {i + 1}: expected a slice header, found {' '.join(head)}")
        name, columns, rows, threshold = head[1], int(head[2]), int(head[3]), float(head[4])
        values = np.array(lines[i + 1:i + 1 + rows], dtype=np.float64)
        sizes = np.array(lines[i + 1 + rows:i + 1 + 2 * rows], dtype=np.int64)
        if values.shape != (rows, columns) or sizes.shape != (rows, columns):
            raise ValueError(f"{name}: block shape {values.shape} / {sizes.shape}, expected {(rows, columns)}")
        yield name, threshold, values, sizes
        i += 1 + 2 * rows


def main():
    if len(sys.argv) != 2:
        print("usage: check_cluster_sizes.py <file>")
        return 2
    failures = 0
    count = 0
    for name, threshold, values, sizes in read_blocks(sys.argv[1]):
        count += 1
        labels, n = ndimage.label(values >= threshold, structure=np.ones((3, 3), dtype=int))
        component_sizes = np.bincount(labels.ravel())
        expected = np.where(labels > 0, component_sizes[labels], 0)
        wrong = np.argwhere(expected != sizes)
        if len(wrong):
            failures += 1
            y, x = wrong[0]
            print(f"{name}: {len(wrong)} pixels differ, first at x={x} y={y}: "
                  f"program {sizes[y, x]}, scipy {expected[y, x]} ({n} clusters)")
        else:
            print(f"{name}: {n} clusters, sizes agree")
    if count == 0:
        print("no slices in the file")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
