#!/usr/bin/python3
"""Checks a one-file slice time-course (STC) file against the volumes it was written from.

Arguments: STC_FILE VOLUMES_FILE S V R C
  VOLUMES_FILE holds the V volumes one after another, each S x R x C little-endian uint16
  (slice, row, column; columns fastest).
The STC file must be exactly S x V x R x C uint16 samples, slice-major without a header:
numpy.fromfile(stc, '<u2').reshape(S, V, R, C)[s, v] equals volume v, slice s. Exact comparison.
"""
import os
import sys

import numpy as np


def main():
    stc_path, volumes_path = sys.argv[1], sys.argv[2]
    s, v, r, c = (int(a) for a in sys.argv[3:7])
    expected_bytes = s * v * r * c * 2
    size = os.path.getsize(stc_path)
    if size != expected_bytes:
        print(f"STC size {size} bytes, expected {expected_bytes}")
        return 1
    stc = np.fromfile(stc_path, "<u2").reshape(s, v, r, c)
    volumes = np.fromfile(volumes_path, "<u2").reshape(v, s, r, c)
    errors = 0
    for si in range(s):
        for vi in range(v):
            if not np.array_equal(stc[si, vi], volumes[vi, si]):
                print(f"slice {si} volume {vi} differs")
                errors += 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
