#!/usr/bin/python3
"""Recomputes the ROI betas written by the plots tests with numpy's least squares.

Input: one text file
    design <N> <F> <T> <C>     followed by N lines of F predictor values (T task predictors first,
                               then C confounds, the constant first)
    onsets <T values>          first onset volume of each task predictor
    y <N values>               the ROI's time course
    fit <label> <n>            followed by one line of the F reported betas after a fit over the
                               first n time points
Reference: the task predictors whose onset lies after n - 1 are left out (their beta is 0); the
other columns are fitted with numpy.linalg.lstsq on the first n rows; the task betas are then
divided by the constant's beta and multiplied by 100 when that beta's magnitude is above 0.01.
Tolerance: 1e-4 relative, per beta, of the larger of the beta and 1 % of the largest task beta
(the task betas are percentages of a signal near 1000). Prints every mismatch, exits 1 on any.
"""
import sys

import numpy as np

TOLERANCE = 1e-4


def read(path):
    with open(path, encoding="ascii") as stream:
        lines = iter(stream.read().splitlines())
    header = next(lines).split()
    n_rows, n_cols, tasks, confounds = (int(v) for v in header[1:5])
    design = np.array([[float(v) for v in next(lines).split()] for _ in range(n_rows)])
    onsets = [int(v) for v in next(lines).split()[1:]]
    y = np.array([float(v) for v in next(lines).split()[1:]])
    fits = []
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        if parts[0] != "fit":
            raise ValueError(f"unexpected line: {line}")
        betas = np.array([float(v) for v in next(lines).split()])
        fits.append((parts[1], int(parts[2]), betas))
    if design.shape != (n_rows, n_cols) or y.size != n_rows or len(onsets) != tasks or tasks + confounds != n_cols:
        raise ValueError("inconsistent header")
    return design, tasks, onsets, y, fits


def reference(design, tasks, onsets, y, n):
    last = n - 1
    columns = [j for j in range(tasks) if onsets[j] <= last] + list(range(tasks, design.shape[1]))
    solution, _, _, _ = np.linalg.lstsq(design[:n, columns].astype(np.float64), y[:n], rcond=None)
    betas = np.zeros(design.shape[1])
    betas[columns] = solution
    constant = betas[tasks]
    if abs(constant) > 0.01:
        betas[:tasks] = betas[:tasks] / constant * 100.0
    return betas


def main():
    if len(sys.argv) != 2:
        print("usage: check_roi_betas.py <results file>")
        return 2
    design, tasks, onsets, y, fits = read(sys.argv[1])
    if not fits:
        print("no fits in the results file")
        return 1
    failures = []
    worst = 0.0
    for label, n, betas in fits:
        expected = reference(design, tasks, onsets, y, n)
        if betas.shape != expected.shape:
            failures.append(f"{label} n={n}: {betas.size} betas, expected {expected.size}")
            continue
        task_scale = np.abs(expected[:tasks]).max() if tasks else 0.0
        scale = np.maximum(np.abs(expected), 0.01 * task_scale)
        relative = np.abs(betas - expected) / np.maximum(scale, np.finfo(float).tiny)
        worst = max(worst, relative.max())
        for j in np.nonzero(relative > TOLERANCE)[0]:
            failures.append(f"{label} n={n}: beta {j} = {betas[j]!r}, expected {expected[j]!r}")
    for failure in failures:
        print(failure)
    print(f"{len(fits)} fits, largest relative error {worst:.3g}, {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
