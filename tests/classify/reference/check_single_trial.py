"""Single-trial estimates against statsmodels: each case gives a window of raw voxel values, the
trial's convolved predictor, the options and the program's estimate; statsmodels' OLS fits the
(z-normalised) window with the predictor, a constant and optionally a linear trend.

Case line: trial KIND ZNORM TREND N predictor[N] window[N] ESTIMATE
KIND is t, beta or percent. Usage: check_single_trial.py CASES"""
import os
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reference_cases import check_case_file  # noqa: E402


def check_trial(fields):
    kind, znorm, trend, n = fields[0], fields[1] == "1", fields[2] == "1", int(fields[3])
    predictor = np.array([float(v) for v in fields[4:4 + n]])
    y = np.array([float(v) for v in fields[4 + n:4 + 2 * n]])
    ours = float(fields[4 + 2 * n])
    if znorm and kind != "percent" and n > 2:
        s = y.std()
        y = (y - y.mean()) / (s if s >= 0.01 else 1.0)
    columns = [predictor, np.ones(n)]
    if trend:
        columns.append(np.arange(n) / (n - 1))
    fit = OLS(y, np.column_stack(columns)).fit()
    if kind == "t":
        # A window without variance has no response (the fit leaves only rounding noise).
        expected = 0.0 if np.ptp(y) == 0 else fit.tvalues[0]
    elif kind == "beta":
        expected = fit.params[0]
    else:
        expected = fit.params[0] / fit.params[1] * 100 if fit.params[0] > 0 else fit.params[0]
    tolerance = 1e-3 * max(1.0, abs(expected))
    if abs(ours - expected) > tolerance:
        return [f"{kind} z={znorm} trend={trend} n={n}: program {ours:.6g}, statsmodels {expected:.6g}"]
    return []


if __name__ == "__main__":
    sys.exit(check_case_file(sys.argv[1], {"trial": (check_trial, None)}))
