#!/usr/bin/python3
"""Registers the tests' phantom pair with dipy's rigid registration and compares the result with the
known transformation and with ours.

usage: check_rigid_registration.py FOLDER n truth(12 numbers) ours(12 numbers)
Each group of 12 is the 3 x 4 affine [M | t] that maps a reference voxel (x, y, z) to the test voxel.
"""
import sys

import numpy as np
from dipy.align.imaffine import AffineRegistration, MutualInformationMetric
from dipy.align.transforms import RigidTransform3D


def angle_between(a, b):
    r = a[:3, :3] @ b[:3, :3].T
    return np.degrees(np.arccos(np.clip((np.trace(r) - 1) / 2, -1, 1)))


def centre_shift(a, b, n):
    corners = [np.array([x, y, z, 1.0]) for x in (0, n - 1) for y in (0, n - 1) for z in (0, n - 1)]
    inner = [0.25 * c + 0.75 * np.array([(n - 1) / 2] * 3 + [1.0]) for c in corners]
    return max(np.linalg.norm((a - b) @ p) for p in inner)


folder, n = sys.argv[1], int(sys.argv[2])
truth = np.vstack([np.array([float(v) for v in sys.argv[3:15]]).reshape(3, 4), [0, 0, 0, 1]])
ours = np.vstack([np.array([float(v) for v in sys.argv[15:27]]).reshape(3, 4), [0, 0, 0, 1]])
# numpy arrays are (z, y, x); dipy works on array indices, so reverse the axes both ways.
reference = np.fromfile(f"{folder}/reference.u8", dtype=np.uint8).reshape(n, n, n).transpose(2, 1, 0).astype(float)
test = np.fromfile(f"{folder}/test.u8", dtype=np.uint8).reshape(n, n, n).transpose(2, 1, 0).astype(float)
# Mutual information over a quarter of the voxels (fixed seed, so the sample is the same every run) and
# few iterations: the phantom is smooth, and this keeps the check to a few seconds under a loaded machine
# while dipy still lands within a tenth of a degree of the truth.
np.random.seed(0)
registration = AffineRegistration(metric=MutualInformationMetric(32, 0.25), level_iters=[30, 10], sigmas=[1.0, 0.0],
                                  factors=[2, 1], verbosity=0)
# World coordinates centred on the cube, so that the rotations turn about the centre as ours do.
centre = np.eye(4)
centre[:3, 3] = -(n - 1) / 2.0
result = registration.optimize(reference, test, RigidTransform3D(), None, centre, centre)
dipy_affine = np.linalg.inv(centre) @ result.affine @ centre
failures = 0
for name, a, b in (("dipy vs truth", dipy_affine, truth), ("dipy vs ours", dipy_affine, ours)):
    angle, shift = angle_between(a, b), centre_shift(a, b, n)
    print(f"{name}: {angle:.3f} degrees, {shift:.3f} voxels")
    if angle > 0.3 or shift > 0.3:
        failures += 1
sys.exit(1 if failures else 0)
