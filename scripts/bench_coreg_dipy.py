#!/usr/bin/python3
"""dipy's rigid registration of the anatomy pairs that coreg_bench wrote, beside the program's result.

Usage: bench_coreg_dipy.py FOLDER

FOLDER holds, per cube size N and last fitted level L, coreg_N_L.txt ("grid N VOXEL_MM L", "motion tx
ty tz rx ry rz" in mm and degrees, "stored" and the 16 values of the program's stored matrix [A^T | d]
with d in voxels, "ours_s SECONDS") and coreg_N_L_target.raw, coreg_N_L_moved.raw (bytes, x fastest).

Both results are compared as maps of target positions p (mm from the cube centre) to moved positions:
the truth R p - t (R = Rx Ry Rz), the program's A p - d VOXEL_MM, dipy's affine. The error is the
largest distance over the corners of the box (+-50, +-60, +-35 mm) inside the brain, as the benchmark
reports it. dipy: AffineRegistration with RigidTransform3D, mutual information (32 bins), three
levels (factors 4, 2, 1; smoothing 3, 1, 0 voxels; 10000, 1000, 100 iterations), from the identity,
one thread.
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


BOX = np.array([[x, y, z] for x in (-50.0, 50.0) for y in (-60.0, 60.0) for z in (-35.0, 35.0)])


def largest_error(estimated, truth):
    diff = BOX @ (estimated[:3, :3] - truth[:3, :3]).T + (estimated[:3, 3] - truth[:3, 3])
    return float(np.sqrt((diff ** 2).sum(axis=1)).max())


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    from dipy.align.imaffine import AffineRegistration, MutualInformationMetric
    from dipy.align.transforms import RigidTransform3D

    folder = sys.argv[1]
    print(f"{'cube':>6} {'last':>4} {'ours_mm':>8} {'dipy_mm':>8} {'ours_s':>8} {'dipy_s':>8}")
    for description in sorted(glob.glob(os.path.join(folder, "coreg_*.txt"))):
        base = description[:-4]
        lines = {line.split()[0]: line.split()[1:] for line in open(description)}
        n, voxel, last = int(lines["grid"][0]), float(lines["grid"][1]), int(lines["grid"][2])
        motion = [float(v) for v in lines["motion"]]
        stored = np.array([float(v) for v in lines["stored"]]).reshape(4, 4)
        truth = np.eye(4)
        truth[:3, :3] = rotation(*motion[3:])
        truth[:3, 3] = -np.array(motion[:3])
        ours = np.eye(4)
        ours[:3, :3] = stored[:3, :3].T
        ours[:3, 3] = -stored[:3, 3] * voxel

        def volume(name):
            data = np.fromfile(base + name, dtype=np.uint8).astype(np.float64)
            return data.reshape(n, n, n).transpose(2, 1, 0)  # x fastest in the file

        target, moved = volume("_target.raw"), volume("_moved.raw")
        grid2world = np.diag([voxel, voxel, voxel, 1.0])
        grid2world[:3, 3] = -(n - 1) / 2.0 * voxel
        registration = AffineRegistration(metric=MutualInformationMetric(32, None), level_iters=[10000, 1000, 100],
                                          sigmas=[3.0, 1.0, 0.0], factors=[4, 2, 1], verbosity=0)
        start = time.perf_counter()
        # dipy's affine maps static (target) world positions to moving world positions.
        found = registration.optimize(target, moved, RigidTransform3D(), None, grid2world, grid2world,
                                      starting_affine=np.eye(4))
        dipy_s = time.perf_counter() - start
        print(f"{n:>6} {last:>4} {largest_error(ours, truth):8.3f} {largest_error(found.affine, truth):8.3f} "
              f"{float(lines['ours_s'][0]):8.2f} {dipy_s:8.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
