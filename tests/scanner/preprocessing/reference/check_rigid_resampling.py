#!/usr/bin/python3
"""Checks rigid-body resampling of 16-bit volumes against scipy.ndimage.map_coordinates.

Usage: check_rigid_resampling.py CASES_FILE

CASES_FILE lines (whitespace separated, raw files relative to the cases file):
  grid COLUMNS ROWS SLICES PIXEL_WIDTH PIXEL_HEIGHT SLICE_DISTANCE
  case NAME TX TY TZ RX RY RZ SOURCE_RAW RESULT_RAW
Raw files: unsigned 16-bit little-endian, x fastest, then y, then z.

The expected value at destination voxel (x, y, z): p = ((x - (C-1)/2) * pw, (y - (R-1)/2) * ph,
(z - (S-1)/2) * sd) in mm, q = Rx(rx) Ry(ry) Rz(rz) p - t (Rx with rows (1,0,0), (0,c,-s), (0,s,c)),
source position s = q / voxel size + centre. Where 0 <= s < size - 1 on every axis: the trilinear
interpolation (map_coordinates, order 1) rounded half up; elsewhere the voxel at s + 0.5 truncated
toward zero when it lies inside, else 0. Voxels whose position lies within 1e-3 voxel of a
discontinuity of that rule are skipped. Tolerance: 1 (rounding of float against double).
Exits 1 on any mismatch.
"""
import os
import sys

import numpy as np
from scipy import ndimage

TOLERANCE = 1
BOUNDARY = 1e-3


def rotation(rx, ry, rz):
    a, b, c = np.radians([rx, ry, rz])
    rot_x = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
    rot_y = np.array([[np.cos(b), 0, np.sin(b)], [0, 1, 0], [-np.sin(b), 0, np.cos(b)]])
    rot_z = np.array([[np.cos(c), -np.sin(c), 0], [np.sin(c), np.cos(c), 0], [0, 0, 1]])
    return rot_x @ rot_y @ rot_z


def expected(source_zyx, size_xyz, params):
    slices, rows, columns = source_zyx.shape
    dims = np.array([columns, rows, slices], dtype=float)
    centre = (dims - 1) / 2.0
    zz, yy, xx = np.meshgrid(np.arange(slices), np.arange(rows), np.arange(columns), indexing="ij")
    index = np.stack([xx.ravel(), yy.ravel(), zz.ravel()]).astype(float)
    p = (index - centre[:, None]) * np.array(size_xyz)[:, None]
    q = rotation(*params[3:]) @ p - np.array(params[:3])[:, None]
    s = q / np.array(size_xyz)[:, None] + centre[:, None]

    inside_cell = np.all((s >= 0) & (s < dims[:, None] - 1), axis=0)
    linear = ndimage.map_coordinates(source_zyx.astype(float), [s[2], s[1], s[0]], order=1, mode="nearest")
    value = np.floor(linear + 0.5)

    shifted = s + 0.5
    inside_nearest = np.all((shifted > -1) & (shifted < dims[:, None]), axis=0)
    nearest = np.trunc(np.where(inside_nearest, shifted, 0)).astype(int)
    nearest = np.clip(nearest, 0, (dims - 1).astype(int)[:, None])
    near_value = np.where(inside_nearest, source_zyx[nearest[2], nearest[1], nearest[0]], 0)

    result = np.where(inside_cell, value, near_value)
    # Positions where the rule jumps: the nearest voxel changes at half-integers, and the volume ends.
    frac = np.abs(shifted - np.round(shifted))
    ambiguous = ~inside_cell & np.any(frac < BOUNDARY, axis=0)
    return result.reshape(source_zyx.shape), ambiguous.reshape(source_zyx.shape)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = os.path.dirname(sys.argv[1])
    grid = None
    failures = []
    cases = 0
    with open(sys.argv[1]) as description:
        for line in description:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "grid":
                columns, rows, slices = map(int, fields[1:4])
                size_xyz = tuple(map(float, fields[4:7]))
                grid = (slices, rows, columns)
                continue
            name = fields[1]
            params = list(map(float, fields[2:8]))
            source = np.fromfile(os.path.join(folder, fields[8]), dtype="<u2").reshape(grid)
            ours = np.fromfile(os.path.join(folder, fields[9]), dtype="<u2").reshape(grid).astype(int)
            reference, ambiguous = expected(source, size_xyz, params)
            diff = np.abs(ours - reference)
            diff[ambiguous] = 0
            cases += 1
            if diff.max() > TOLERANCE:
                z, y, x = np.unravel_index(np.argmax(diff), diff.shape)
                failures.append(f"{name}: {int((diff > TOLERANCE).sum())} voxels differ, worst at x={x} y={y} z={z}: "
                                f"ours {ours[z, y, x]} reference {int(reference[z, y, x])}")
    for failure in failures:
        print(failure)
    print(f"{cases} cases checked, {len(failures)} failed")
    return 1 if failures or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
