#!/usr/bin/python3
"""Checks the gamma density and the two-gamma haemodynamic response against scipy.stats.gamma,
and the cubic spline against scipy.interpolate.CubicSpline.

Input lines (whitespace separated):
  gamma shape rate n t0 .. t(n-1) d0 .. d(n-1)
      d is the gamma density of the given shape and rate at t. Tolerance 1e-5 relative.
  hrf RT T p0 p1 p2 p3 p4 p5 p6 n v0 .. v(n-1)
      The response sampled every RT seconds from 0, computed on a grid of T points per RT:
      gamma(p0/p2, scale p2) - gamma(p1/p3, scale p3) / p4 (only the negated second density when
      p4 < 0.001), both delayed by the onset p5, scaled so that the extreme sample is +-1.
      Tolerance 1e-3.
  spline n yp1 ypn x0 .. x(n-1) y0 .. y(n-1) s0 .. s(n-1) m q0 .. q(m-1) v0 .. v(m-1)
      s are the second derivatives at the knots, v the spline values at q. An end derivative above
      0.99e30 means a natural end. Tolerance 1e-5 times max(1, largest |y|) for values and
      1e-5 times max(1, largest reference |second derivative|) for the second derivatives.
Exits 1 on any mismatch.
"""
import os
import sys

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.stats import gamma

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reference_cases import check_case_file  # noqa: E402

GAMMA_TOL = 1e-5
HRF_TOL = 1e-3
SPLINE_TOL = 1e-5


def check_gamma(f):
    shape, rate, n = float(f[0]), float(f[1]), int(f[2])
    if len(f) != 3 + 2 * n:
        return [f"gamma: expected {3 + 2 * n} fields, got {len(f)}"]
    t = np.array(f[3:3 + n], dtype=float)
    ours = np.array(f[3 + n:], dtype=float)
    ref = np.where(t > 0, gamma.pdf(t, shape, scale=1.0 / rate), 0.0)
    bad = np.abs(ours - ref) > GAMMA_TOL * np.abs(ref)
    if bad.any():
        return [f"gamma shape {shape:g} rate {rate:g}: at t {t[bad]} ours {ours[bad]}, reference {ref[bad]}"]
    return []


def check_hrf(f):
    RT, T = float(f[0]), int(f[1])
    p = [float(v) for v in f[2:9]]
    n = int(f[9])
    ours = np.array(f[10:], dtype=float)
    label = f"hrf RT {RT:g}, T {T}, p {p}"
    # Counts as the program forms them: the kernel length over RT in float, the fine grid in double.
    expected_n = int(np.float32(p[6]) / np.float32(RT)) + 1
    if n != expected_n or len(ours) != n:
        return [f"{label}: {n} samples ({len(ours)} given), expected {expected_n}"]
    dt = RT / T
    n_fine = int(p[6] / dt) + 1
    k = np.arange(n)
    t = k * RT - p[5]
    response = gamma.pdf(t, p[0] / p[2], scale=p[2])
    undershoot = gamma.pdf(t, p[1] / p[3], scale=p[3])
    ref = -undershoot if p[4] < 0.001 else response - undershoot / p[4]
    ref = np.where(t > 0, ref, 0.0)
    ref = np.where(k * T < n_fine, ref, 0.0)
    peak = np.abs(ref).max()
    if peak == 0:
        return [f"{label}: reference is zero everywhere"]
    ref = ref / peak
    worst = np.abs(ours - ref).max()
    if worst > HRF_TOL:
        return [f"{label}: differs by {worst:.3g}\n ours {ours}\n ref  {ref}"]
    return []


def check_spline(f):
    n = int(f[0])
    yp1, ypn = float(f[1]), float(f[2])
    x = np.array(f[3:3 + n], dtype=float)
    y = np.array(f[3 + n:3 + 2 * n], dtype=float)
    second = np.array(f[3 + 2 * n:3 + 3 * n], dtype=float)
    m = int(f[3 + 3 * n])
    rest = f[4 + 3 * n:]
    if len(rest) != 2 * m:
        return [f"spline: expected {2 * m} query fields, got {len(rest)}"]
    q = np.array(rest[:m], dtype=float)
    values = np.array(rest[m:], dtype=float)
    start = (2, 0.0) if yp1 > 0.99e30 else (1, yp1)
    end = (2, 0.0) if ypn > 0.99e30 else (1, ypn)
    cs = CubicSpline(x, y, bc_type=(start, end))
    tolerance = SPLINE_TOL * max(1.0, np.abs(y).max())
    label = f"spline n {n}, ends {start} {end}"
    errors = []
    second_ref = cs(x, 2)
    worst = np.abs(second - second_ref).max()
    if worst > SPLINE_TOL * max(1.0, np.abs(second_ref).max()):
        errors.append(f"{label}: second derivatives differ by {worst:.3g}\n ours {second}\n ref  {second_ref}")
    if m:
        worst = np.abs(values - cs(q)).max()
        if worst > tolerance:
            errors.append(f"{label}: values differ by {worst:.3g}\n at   {q}\n ours {values}\n ref  {cs(q)}")
    return errors


CASES = {"gamma": (check_gamma, None), "hrf": (check_hrf, None), "spline": (check_spline, None)}

if __name__ == "__main__":
    sys.exit(check_case_file(sys.argv[1], CASES))
