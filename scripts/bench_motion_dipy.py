#!/usr/bin/python3
"""dipy's rigid registration on the motion-accuracy pairs that preprocessing_bench wrote, beside the
program's own estimates.

Usage: bench_motion_dipy.py FOLDER

FOLDER holds, per size CxRxS, CxRxS.txt ("grid C R S PIXEL_WIDTH PIXEL_HEIGHT SLICE_DISTANCE",
"ours_us MEDIAN_FIT_AND_RESLICE_MICROSECONDS", and one "pair NAME tx ty tz rx ry rz" line per moved
volume with the true motion followed by the program's estimate), CxRxS_target.raw and the moved
volumes (unsigned 16-bit little-endian, x fastest). The second phantom (voxels sampled at their
centres, no partial volumes) has the same files with the prefix "centres_".

Positions are in mm from the volume centre. Both estimates are compared as the map of target
positions p to source positions R p - t, R = Rx Ry Rz; the error of an estimate is the largest
distance over the brain (the ellipsoid of radii 64, 80, 49 mm) between where it and the truth put
a voxel. dipy: AffineRegistration with RigidTransform3D, mutual information (32 bins), three levels
(factors 4, 2, 1; smoothing 3, 1, 0 voxels; 10000, 1000, 100 iterations), from the identity.
"""
import glob
import os
import sys
import time

import numpy as np

# The rotation convention of the motion parameters, as the motion tests' phantom maker has it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scanner", "preprocessing",
                                "reference"))
from make_motion_phantom import rotation  # noqa: E402

BRAIN_RADII = np.array([64.0, 80.0, 49.0])


def rigid_affine(params):
    affine = np.eye(4)
    affine[:3, :3] = rotation(*params[3:])
    affine[:3, 3] = -np.asarray(params[:3])
    return affine


def brain_positions(shape_xyz, voxel_xyz):
    axes = [(np.arange(n) - (n - 1) / 2.0) * v for n, v in zip(shape_xyz, voxel_xyz)]
    xx, yy, zz = np.meshgrid(*axes, indexing="ij")
    p = np.stack([xx.ravel(), yy.ravel(), zz.ravel()], axis=1)
    return p[((p / BRAIN_RADII) ** 2).sum(axis=1) < 1.0]


def largest_error(brain, estimated, truth):
    diff = brain @ (estimated[:3, :3] - truth[:3, :3]).T + (estimated[:3, 3] - truth[:3, 3])
    return float(np.sqrt((diff ** 2).sum(axis=1)).max())


def read_volume(path, shape_xyz):
    data = np.fromfile(path, dtype="<u2").astype(np.float64)
    # x fastest in the file: reshape as (z, y, x) and turn into x, y, z arrays for dipy.
    return data.reshape(shape_xyz[::-1]).transpose(2, 1, 0)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    from dipy.align.imaffine import AffineRegistration, MutualInformationMetric
    from dipy.align.transforms import RigidTransform3D

    folder = sys.argv[1]
    print(f"{'size':>12} {'pair':>4} {'ours_mm':>8} {'dipy_mm':>8} {'ours_ms':>8} {'dipy_ms':>9} {'dipy/ours':>9}")
    for description in sorted(glob.glob(os.path.join(folder, "*x*x*.txt"))):
        size = os.path.basename(description)[:-4]
        lines = [line.split() for line in open(description)]
        grid = next(line for line in lines if line[0] == "grid")
        shape_xyz = [int(v) for v in grid[1:4]]
        voxel_xyz = [float(v) for v in grid[4:7]]
        ours_us = float(next(line for line in lines if line[0] == "ours_us")[1])
        grid2world = np.diag(voxel_xyz + [1.0])
        grid2world[:3, 3] = -(np.array(shape_xyz) - 1) / 2.0 * np.array(voxel_xyz)
        brain = brain_positions(shape_xyz, voxel_xyz)
        target = read_volume(os.path.join(folder, size + "_target.raw"), shape_xyz)
        ours_errors, dipy_errors = [], []
        for k, pair in enumerate(line for line in lines if line[0] == "pair"):
            moved = read_volume(os.path.join(folder, pair[1]), shape_xyz)
            truth = rigid_affine([float(v) for v in pair[2:8]])
            ours = rigid_affine([float(v) for v in pair[8:14]])
            registration = AffineRegistration(metric=MutualInformationMetric(32, None), level_iters=[10000, 1000, 100],
                                              sigmas=[3.0, 1.0, 0.0], factors=[4, 2, 1], verbosity=0)
            start = time.perf_counter()
            # dipy's affine maps static (target) world positions to moving (source) world positions.
            found = registration.optimize(target, moved, RigidTransform3D(), None, grid2world, grid2world,
                                          starting_affine=np.eye(4))
            dipy_ms = (time.perf_counter() - start) * 1e3
            ours_errors.append(largest_error(brain, ours, truth))
            dipy_errors.append(largest_error(brain, found.affine, truth))
            print(f"{size:>12} {k:>4} {ours_errors[-1]:8.3f} {dipy_errors[-1]:8.3f} {ours_us / 1e3:8.2f} "
                  f"{dipy_ms:9.0f} {dipy_ms / (ours_us / 1e3):9.0f}", flush=True)
        print(f"{size:>12}  max {max(ours_errors):8.3f} {max(dipy_errors):8.3f}   (goal: ours <= dipy + 0.05 mm)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
