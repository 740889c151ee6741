#!/usr/bin/python3
"""Checks rotation matrices, extracted rotation angles and quaternion matrices against
scipy.spatial.transform.Rotation.

Input lines (whitespace separated):
  euler ORDER a b c m0 .. m15 ea eb ec
      ORDER XYZ: m = Rx(a) Ry(b) Rz(c); ORDER ZYX: m = Rz(c) Ry(b) Rx(a) (degrees, row-major m).
      ea eb ec are the angles extracted back from m in the same order.
  quat s x y z e0 .. e15
      e is the rotation matrix of the quaternion (s, x, y, z), row-major.
  qmul s1 x1 y1 z1 s2 x2 y2 z2 s x y z
      (s, x, y, z) is the Hamilton product q1 * q2.
Exits 1 on any mismatch beyond 1e-6 (matrices, quaternions) or 1e-4 degrees (angles).
"""
import os
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reference_cases import check_case_file  # noqa: E402

MATRIX_TOL = 1e-6
ANGLE_TOL = 1e-4


def scipy_rotation(order, a, b, c):
    if order == "XYZ":
        return Rotation.from_euler("XYZ", [a, b, c], degrees=True)
    if order == "ZYX":
        return Rotation.from_euler("ZYX", [c, b, a], degrees=True)
    raise ValueError("unknown order " + order)


def check_affine(label, m, block):
    """m: 16 row-major values of a rotation without translation; block: reference 3x3."""
    errors = []
    full = np.eye(4)
    full[:3, :3] = block
    diff = np.abs(np.asarray(m).reshape(4, 4) - full)
    if diff.max() > MATRIX_TOL:
        errors.append(f"{label}: matrix differs by {diff.max():.3g}\n ours {np.asarray(m).reshape(4, 4)}\n ref  {full}")
    return errors


def angle_difference(x, y):
    return abs((x - y + 180.0) % 360.0 - 180.0)


def check_euler(fields):
    order = fields[0]
    a, b, c = map(float, fields[1:4])
    m = list(map(float, fields[4:20]))
    extracted = list(map(float, fields[20:23]))
    label = f"{order} ({a:g}, {b:g}, {c:g})"
    errors = check_affine(label + " rotate", m, scipy_rotation(order, a, b, c).as_matrix())
    # The extracted angles must rebuild the same matrix.
    errors += check_affine(label + " angles " + str(extracted), m, scipy_rotation(order, *extracted).as_matrix())
    # Away from gimbal lock and from the right-angle cases, the angles are the unique ones with
    # the middle angle in [-90, 90]: those of scipy.
    special = any(e in (0.0, 90.0, -90.0, 180.0) for e in extracted)
    if not special and abs(extracted[1]) < 89.0:
        ref = scipy_rotation(order, a, b, c).as_euler(order, degrees=True)
        ref_abc = list(ref) if order == "XYZ" else [ref[2], ref[1], ref[0]]
        worst = max(angle_difference(x, y) for x, y in zip(extracted, ref_abc))
        if worst > ANGLE_TOL:
            errors.append(f"{label}: angles {extracted} but scipy gives {ref_abc}")
    return errors


def check_quat(fields):
    s, x, y, z = map(float, fields[0:4])
    e = list(map(float, fields[4:20]))
    block = Rotation.from_quat([x, y, z, s]).as_matrix()
    return check_affine(f"quaternion ({s:g}, {x:g}, {y:g}, {z:g})", e, block)


def check_qmul(fields):
    v = list(map(float, fields))
    q1, q2, ours = v[0:4], v[4:8], np.asarray(v[8:12])
    r = Rotation.from_quat([q1[1], q1[2], q1[3], q1[0]]) * Rotation.from_quat([q2[1], q2[2], q2[3], q2[0]])
    x, y, z, s = r.as_quat()
    ref = np.array([s, x, y, z])
    expected_norm = np.linalg.norm(q1) * np.linalg.norm(q2)
    errors = []
    if abs(np.linalg.norm(ours) - expected_norm) > MATRIX_TOL * max(1.0, expected_norm):
        errors.append(f"product of {q1} and {q2}: norm {np.linalg.norm(ours)}, expected {expected_norm}")
    unit = ours / np.linalg.norm(ours)
    if min(np.abs(unit - ref).max(), np.abs(unit + ref).max()) > MATRIX_TOL:
        errors.append(f"product of {q1} and {q2}: {unit} (normalised), scipy gives {ref}")
    return errors


CASES = {"euler": (check_euler, 23), "quat": (check_quat, 20), "qmul": (check_qmul, 12)}

if __name__ == "__main__":
    sys.exit(check_case_file(sys.argv[1], CASES))
