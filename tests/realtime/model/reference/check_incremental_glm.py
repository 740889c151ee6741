#!/usr/bin/python3
"""Checks the incremental GLM of a run against numpy's least squares and statsmodels' t tests.

Input (whitespace separated lines):
  design N P            then N lines of P predictor values (all predictors of the design)
  data V N              then V lines: voxel index, then its N samples
  step n m c0 .. c(m-1) U
      after volume n the model holds the design columns c0 .. c(m-1); U usable contrasts follow:
  contrast w0 .. w(P-1)         U lines, the weights of the usable contrasts over all predictors
  voxel v b0 .. b(m-1) rss t0 .. t(U-1)
      the state of voxel v after volume n (lines until the next step)

For the volumes 0 .. n of each step and each voxel:
  betas: numpy.linalg.lstsq (minimum-norm for designs of lower rank); tolerance 1e-4 relative to
         the largest reference beta magnitude of the voxel;
  rss:   the residual sum of squares of that fit; tolerance 1e-4 relative (plus 1e-3 absolute);
  t:     statsmodels OLS t_test of each usable contrast, where the design has full rank and
         N - m > 0; elsewhere the value must be 0. Tolerance 1e-3 absolute.
Exits 1 on any mismatch, after printing at most 20 of them.
"""
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS

BETA_TOL = 1e-4
RSS_TOL = 1e-4
T_TOL = 1e-3


def read(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    i = 0
    _, n_rows, n_cols = lines[i]
    n_rows, n_cols = int(n_rows), int(n_cols)
    design = np.array(lines[i + 1:i + 1 + n_rows], dtype=float)
    assert design.shape == (n_rows, n_cols)
    i += 1 + n_rows
    _, n_voxels, n_samples = lines[i]
    data = {}
    for fields in lines[i + 1:i + 1 + int(n_voxels)]:
        data[int(fields[0])] = np.array(fields[1:], dtype=float)
        assert len(fields) - 1 == int(n_samples)
    i += 1 + int(n_voxels)
    steps = []
    while i < len(lines):
        fields = lines[i]
        assert fields[0] == "step", fields
        n, m = int(fields[1]), int(fields[2])
        cols = [int(c) for c in fields[3:3 + m]]
        n_usable = int(fields[3 + m])
        contrasts = [np.array(lines[i + 1 + r][1:], dtype=float) for r in range(n_usable)]
        i += 1 + n_usable
        voxels = []
        while i < len(lines) and lines[i][0] == "voxel":
            f = lines[i]
            values = np.array(f[2:], dtype=float)
            voxels.append((int(f[1]), values[:m], values[m], values[m + 1:]))
            i += 1
        steps.append((n, cols, contrasts, voxels))
    return design, data, steps


def main():
    design, data, steps = read(sys.argv[1])
    problems = []
    checked = 0
    for n, cols, contrasts, voxels in steps:
        X = design[:n + 1, cols]
        m = len(cols)
        full_rank = np.linalg.matrix_rank(X) == m and n + 1 - m > 0
        for v, betas, rss, t_values in voxels:
            y = data[v][:n + 1]
            ref, *_ = np.linalg.lstsq(X, y, rcond=None)
            scale = max(np.max(np.abs(ref)), 1e-12)
            if np.max(np.abs(betas - ref)) > BETA_TOL * scale:
                problems.append(f"volume {n} voxel {v}: betas {betas}, lstsq {ref}")
            ref_rss = float(np.sum((y - X @ ref) ** 2))
            if abs(rss - ref_rss) > RSS_TOL * ref_rss + 1e-3:
                problems.append(f"volume {n} voxel {v}: rss {rss}, reference {ref_rss}")
            if len(t_values) != len(contrasts):
                problems.append(f"volume {n} voxel {v}: {len(t_values)} t values for {len(contrasts)} contrasts")
                continue
            if full_rank:
                fit = OLS(y, X).fit()
            for r, weights in enumerate(contrasts):
                c = weights[cols]
                expected = float(np.squeeze(fit.t_test(c).tvalue)) if full_rank and np.any(c) else 0.0
                if abs(t_values[r] - expected) > T_TOL:
                    problems.append(f"volume {n} voxel {v} contrast {r}: t {t_values[r]}, statsmodels {expected}")
            checked += 1
    for p in problems[:20]:
        print(p)
    print(f"{checked} voxel states checked, {len(problems)} mismatches")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
