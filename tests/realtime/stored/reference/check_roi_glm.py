#!/usr/bin/python3
"""Recomputes the ROI GLM report's figures with statsmodels OLS.

Input: a text file; first line n, p; then n lines "y x_1 .. x_p" (the design holds a constant);
then "F p(F) R adjusted-R AR(1) regression-SS residual-SS total-SS"; then p lines "beta se t p".
R is the square root of R^2, adjusted R the square root of the adjusted R^2, AR(1) the Pearson
correlation of the residuals with themselves one time point later. Every figure must agree within
1e-3 (relative above 1). Exits 1 on any mismatch.
"""
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS

TOLERANCE = 1e-3


def main(path):
    with open(path) as stream:
        n, p = (int(v) for v in stream.readline().split())
        data = np.array([[float(v) for v in stream.readline().split()] for _ in range(n)])
        summary = [float(v) for v in stream.readline().split()]
        table = np.array([[float(v) for v in stream.readline().split()] for _ in range(p)])
    y, x = data[:, 0], data[:, 1:]
    result = OLS(y, x).fit()
    e = result.resid
    expected = {
        "F": result.fvalue,
        "p(F)": result.f_pvalue,
        "R": np.sqrt(result.rsquared),
        "adjusted R": np.sqrt(max(0.0, result.rsquared_adj)),
        "AR(1)": np.corrcoef(e[1:], e[:-1])[0, 1],
        "regression SS": result.ess,
        "residual SS": result.ssr,
        "total SS": result.centered_tss,
    }
    failures = 0

    def check(name, got, reference):
        nonlocal failures
        if abs(got - reference) > TOLERANCE * max(1.0, abs(reference)):
            print(f"{name}: {got} expected {reference}")
            failures += 1

    for (name, reference), got in zip(expected.items(), summary):
        check(name, got, reference)
    for j in range(p):
        check(f"beta {j}", table[j, 0], result.params[j])
        check(f"se {j}", table[j, 1], result.bse[j])
        check(f"t {j}", table[j, 2], result.tvalues[j])
        check(f"p {j}", table[j, 3], result.pvalues[j])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
