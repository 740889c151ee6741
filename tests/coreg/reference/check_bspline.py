#!/usr/bin/python3
"""Recomputes the B-spline coefficients and weights the tests wrote, with scipy.

usage: check_bspline.py coefficients FOLDER | weights FILE
"""
import sys

import numpy as np
from scipy import interpolate, ndimage


def coefficients(folder):
    nx, ny, nz = 32, 24, 16
    volume = np.fromfile(f"{folder}/volume.f64", dtype="<f8").reshape(nz, ny, nx)
    worst = 0.0
    for degree in (2, 3, 4, 5):
        ours = np.fromfile(f"{folder}/coefficients{degree}.f64", dtype="<f8").reshape(nz, ny, nx)
        theirs = ndimage.spline_filter(volume, order=degree, mode="mirror")
        rel = np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs))
        worst = max(worst, rel)
        if rel > 1e-6:
            print(f"degree {degree}: relative difference {rel}")
            return 1
    print(f"worst relative difference {worst}")
    return 0


def weights(path):
    rows = np.loadtxt(path)
    for degree, t, value in rows:
        degree = int(degree)
        knots = np.arange(degree + 2) - (degree + 1) / 2.0
        element = interpolate.BSpline.basis_element(knots, extrapolate=False)
        theirs = element(t)
        theirs = 0.0 if np.isnan(theirs) else float(theirs)
        if abs(theirs - value) > 1e-12:
            print(f"degree {degree} at {t}: ours {value}, scipy {theirs}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(coefficients(sys.argv[2]) if sys.argv[1] == "coefficients" else weights(sys.argv[2]))
