#!/usr/bin/python3
"""Recomputes an anatomical cube built from a stack of slices with scipy.ndimage.map_coordinates.

Arguments: CUBE_FILE SOURCE_FILE C R S PIXEL_WIDTH PIXEL_HEIGHT SLICE_DISTANCE LOW HIGH MIRROR
  CUBE_FILE: 256^3 bytes, index (outer * 256 + middle) * 256 + inner.
  SOURCE_FILE: S x R x C little-endian uint16 (slices, rows, columns).
Cube axes: inner = source rows, middle = source slices, outer = source columns. Source
coordinates (single precision, as the builder computes them): row = (i - 127.5) / py + (R - 1) / 2,
slice = (m - 127.5) / pz + (S - 1) / 2, column = (o - 127.5) / px + (C - 1) / 2, over the index
ranges max(0, 128 - h) .. min(255, 128 + h) - 1 with hc = trunc(C/2 px + 0.5),
hs = trunc((S + 1)/2 pz + 0.5), hr = trunc(R/2 py + 0.5). A voxel is computed when both column and
row neighbours lie inside and the slice lies inside or within half a slice beyond the first or
last slice (which then gives that slice); its byte is trunc((v - low) / (high - low) * 215 + 10.5)
clamped to 0..225, v the trilinear value (map_coordinates, order 1). With MIRROR the middle index is
255 - m. Every other voxel must be 0.
Tolerance: every voxel within 1 of the reference (single against double precision before the
truncation), and at least 99% of the computed voxels exact.
"""
import sys

import numpy as np
from scipy.ndimage import map_coordinates

f32 = np.float32


def extent(count, spacing):
    return int(f32(count) * f32(0.5) * f32(spacing) + f32(0.5))


def axis(count, spacing, h):
    idx = np.arange(max(0, 128 - h), min(255, 128 + h))
    coord = (idx.astype(f32) - f32(127.5)) / f32(spacing) + f32(count - 1) / f32(2)
    return idx, coord


def main():
    cube = np.fromfile(sys.argv[1], np.uint8).reshape(256, 256, 256)
    c, r, s = (int(a) for a in sys.argv[3:6])
    px, py, pz, low, high = (float(a) for a in sys.argv[6:11])
    mirror = sys.argv[11] == "1"
    if high <= low:
        high = low + 1
    source = np.fromfile(sys.argv[2], "<u2").reshape(s, r, c).astype(np.float64)

    o_idx, x = axis(c, px, extent(c, px))
    m_idx, z = axis(s, pz, extent(s + 1, pz))
    i_idx, y = axis(r, py, extent(r, py))

    ok_x = (np.floor(x) >= 0) & (np.floor(x) + 1 < c)
    ok_y = (np.floor(y) >= 0) & (np.floor(y) + 1 < r)
    z0 = np.floor(z)
    fz = z - z0
    ok_z = ((z0 >= 0) & (z0 + 1 < s)) | ((z0 == -1) & (fz >= 0.5)) | ((z0 == s - 1) & (fz <= 0.5))
    zc = np.clip(z, 0, s - 1)

    expected = np.zeros((256, 256, 256), np.int16)
    O, M, I = np.meshgrid(o_idx[ok_x], m_idx[ok_z], i_idx[ok_y], indexing="ij")
    X, Z, Y = np.meshgrid(x[ok_x], zc[ok_z], y[ok_y], indexing="ij")
    values = map_coordinates(source, [Z.ravel(), Y.ravel(), X.ravel()], order=1, mode="nearest")
    level = np.trunc((values - low) / (high - low) * 215 + 10.5)
    level = np.clip(level, 0, 225).astype(np.int16)
    M_out = 255 - M if mirror else M
    expected[O.ravel(), M_out.ravel(), I.ravel()] = level

    computed_mask = np.zeros((256, 256, 256), bool)
    computed_mask[O.ravel(), M_out.ravel(), I.ravel()] = True
    diff = np.abs(cube.astype(np.int16) - expected)
    computed = O.size
    exact = computed - np.count_nonzero(diff[O.ravel(), M_out.ravel(), I.ravel()])
    errors = 0
    outside = np.count_nonzero(cube[~computed_mask])
    if outside:
        print(f"{outside} voxels outside the resampled block are not 0")
        errors += 1
    if diff.max() > 1:
        where = np.argwhere(diff > 1)
        print(f"{len(where)} voxels differ by more than 1, first at {where[0]}: "
              f"{cube[tuple(where[0])]} vs {expected[tuple(where[0])]}")
        errors += 1
    if computed == 0 or exact < 0.99 * computed:
        print(f"only {exact} of {computed} computed voxels exact")
        errors += 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
