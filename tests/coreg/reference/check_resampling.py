#!/usr/bin/python3
"""Compares the tests' resampled volumes with scipy.

usage: check_resampling.py rotation FOLDER nx ny nz a11..a33 offset0 offset1 offset2
       check_resampling.py pyramid FOLDER n
"""
import sys

import numpy as np
from scipy import ndimage

CUBIC_REDUCE = [0.596797, 0.313287, -0.0827691, -0.0921993, 0.0540288, 0.0436996, -0.0302508, -0.0225552,
                0.0162251, 0.0118738, -0.00861788, -0.00627964, 0.00456713, 0.00332464, -0.00241916,
                -0.00176059, 0.00128128, 0.000932349, -0.000678643, -0.000493682]


def rotation(folder, args):
    nx, ny, nz = (int(a) for a in args[:3])
    matrix_xyz = np.array([float(a) for a in args[3:12]]).reshape(3, 3)
    offset_xyz = np.array([float(a) for a in args[12:15]])
    source = np.fromfile(f"{folder}/source.u8", dtype=np.uint8).reshape(nz, ny, nx).astype(float)
    ours = np.fromfile(f"{folder}/rotated.u8", dtype=np.uint8).reshape(nz, ny, nx).astype(float)
    # numpy axes are (z, y, x): reverse the rows and columns of the x, y, z matrix.
    matrix = matrix_xyz[::-1, ::-1]
    offset = offset_xyz[::-1]
    theirs = ndimage.affine_transform(source, matrix, offset=offset, order=3, mode="mirror")
    theirs = np.clip(np.floor(theirs + 0.5), 0, 225)
    inner = (slice(6, nz - 6), slice(6, ny - 6), slice(6, nx - 6))
    worst = np.max(np.abs(ours[inner] - theirs[inner]))
    print(f"largest difference inside: {worst}")
    return 0 if worst <= 1 else 1


def pyramid(folder, args):
    n = int(args[0])
    level0 = np.fromfile(f"{folder}/level0.u8", dtype=np.uint8).reshape(n, n, n).astype(float)
    ours = np.fromfile(f"{folder}/level1.u8", dtype=np.uint8).reshape(n // 2, n // 2, n // 2).astype(float)
    g = np.array(CUBIC_REDUCE)
    kernel = np.concatenate([g[:0:-1], g])
    reduced = level0
    for axis in (2, 1, 0):
        reduced = ndimage.correlate1d(reduced, kernel, axis=axis, mode="mirror")
        index = [slice(None)] * 3
        index[axis] = slice(None, None, 2)
        reduced = reduced[tuple(index)]
    theirs = np.clip(np.floor(reduced + 0.5), 0, 225)
    worst = np.max(np.abs(ours - theirs))
    print(f"largest difference: {worst}")
    return 0 if worst <= 1 else 1


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    sys.exit(rotation(folder, sys.argv[3:]) if mode == "rotation" else pyramid(folder, sys.argv[3:]))
