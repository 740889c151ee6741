#!/usr/bin/python3
"""Writes a brain-like phantom and copies of it moved by known random rigid motions, made with
scipy.ndimage.affine_transform (cubic spline interpolation), for the motion-correction tests.

Usage: make_motion_phantom.py OUTDIR COLUMNS ROWS SLICES PIXEL_WIDTH PIXEL_HEIGHT SLICE_DISTANCE COUNT SEED [BLUR]

BLUR: the standard deviation, in voxels, of the Gaussian that softens the phantom's edges and
texture (default 1.0); a smaller one leaves detail finer than the voxels can follow.

Writes into OUTDIR:
  target.raw       the phantom, unsigned 16-bit little-endian, x fastest, then y, then z
  moved_NN.raw     NN = 01 .. COUNT, the phantom moved by motion NN
  motions.txt      one line per moved volume: tx ty tz (mm) rx ry rz (degrees)

Sign convention (that of the resampling under test): with R = Rx(rx) Ry(ry) Rz(rz), the rotation
matrices of C3dMatrix::rotate (Rx has rows (1,0,0), (0,c,-s), (0,s,c)), and positions p in mm
from the volume centre ((size - 1) / 2 voxels) in x, y, z order, resampling the moved volume with
the six parameters maps destination p to source R p - t. So the moved volume M holds the phantom T
as M(u) = T(R^T (u + t)), and a fit of M to T must return exactly these parameters.
Each value is uniform in -2 .. 2 (mm or degrees).
"""
import os
import sys

import numpy as np
from scipy import ndimage


def rotation(rx, ry, rz):
    a, b, c = np.radians([rx, ry, rz])
    rot_x = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
    rot_y = np.array([[np.cos(b), 0, np.sin(b)], [0, 1, 0], [-np.sin(b), 0, np.cos(b)]])
    rot_z = np.array([[np.cos(c), -np.sin(c), 0], [np.sin(c), np.cos(c), 0], [0, 0, 1]])
    return rot_x @ rot_y @ rot_z


def phantom(shape_zyx, voxel_zyx, rng, blur):
    """An ellipsoid 'head' with a bright rim, two tissue classes with smooth texture, dark
    ventricles, and background below the fit's intensity threshold."""
    nz, ny, nx = shape_zyx
    zz, yy, xx = np.meshgrid(*[(np.arange(n) - (n - 1) / 2.0) * v for n, v in zip(shape_zyx, voxel_zyx)],
                             indexing="ij")
    radius = np.array([0.40 * nz * voxel_zyx[0], 0.42 * ny * voxel_zyx[1], 0.36 * nx * voxel_zyx[2]])
    r = np.sqrt((zz / radius[0]) ** 2 + (yy / radius[1]) ** 2 + (xx / radius[2]) ** 2)
    volume = np.full(shape_zyx, 20.0)
    tissue = ndimage.gaussian_filter(rng.standard_normal(shape_zyx), 1.5)
    tissue /= tissue.std()
    white = ndimage.gaussian_filter(rng.standard_normal(shape_zyx), 2.5) > 0.0
    volume[r < 1.0] = np.where(white, 1100.0, 800.0)[r < 1.0] + 120.0 * tissue[r < 1.0]
    volume[(r >= 0.9) & (r < 1.0)] = 1500.0
    ventricles = np.sqrt((zz / (0.3 * radius[0])) ** 2 + (yy / (0.25 * radius[1])) ** 2 +
                         ((np.abs(xx) - 0.15 * radius[2]) / (0.1 * radius[2])) ** 2) < 1.0
    volume[ventricles] = 300.0
    return ndimage.gaussian_filter(volume, blur)


def move(target, voxel_zyx, params):
    """M(u) = T(R^T (u + t)) in array indices: index_T = A index_M + offset (z, y, x order)."""
    t_xyz = np.array(params[:3])
    rot = rotation(*params[3:])
    flip = np.eye(3)[::-1]
    size_xyz = np.diag(np.array(voxel_zyx)[::-1])
    a_xyz = np.linalg.inv(size_xyz) @ rot.T @ size_xyz
    a_zyx = flip @ a_xyz @ flip
    centre_zyx = (np.array(target.shape) - 1) / 2.0
    shift_zyx = flip @ (np.linalg.inv(size_xyz) @ rot.T @ t_xyz)
    offset = centre_zyx - a_zyx @ centre_zyx + shift_zyx
    moved = ndimage.affine_transform(target, a_zyx, offset=offset, order=3, mode="constant", cval=0.0)
    return moved


def write_raw(path, volume):
    np.clip(np.floor(volume + 0.5), 0, 65535).astype("<u2").tofile(path)


def main():
    if len(sys.argv) not in (10, 11):
        print(__doc__)
        return 2
    outdir = sys.argv[1]
    columns, rows, slices = map(int, sys.argv[2:5])
    pixel_width, pixel_height, slice_distance = map(float, sys.argv[5:8])
    count, seed = int(sys.argv[8]), int(sys.argv[9])
    rng = np.random.default_rng(seed)
    voxel_zyx = (slice_distance, pixel_height, pixel_width)
    blur = float(sys.argv[10]) if len(sys.argv) == 11 else 1.0
    target = phantom((slices, rows, columns), voxel_zyx, rng, blur)
    write_raw(os.path.join(outdir, "target.raw"), target)
    with open(os.path.join(outdir, "motions.txt"), "w") as motions:
        for n in range(1, count + 1):
            params = rng.uniform(-2.0, 2.0, 6)
            write_raw(os.path.join(outdir, f"moved_{n:02d}.raw"), move(target, voxel_zyx, params))
            motions.write(" ".join(f"{value:.6f}" for value in params) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
