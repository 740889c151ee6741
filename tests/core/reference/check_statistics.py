#!/usr/bin/python3
"""Checks the incomplete beta function, t and F probabilities, log-gamma and the Pearson
correlation against scipy and numpy.

Input lines (whitespace separated):
  betai a b x value        value = I_x(a, b)                       (scipy.special.betainc)
  ttest t df value         value = P(|T| > |t|), df degrees        (scipy.stats.t)
  ftest F df1 df2 value    value = P(F' > F)                       (scipy.stats.f)
  lngamma a value          value = ln Gamma(a)                     (scipy.special.gammaln)
  pearson n x1..xn y1..yn r                                        (numpy.corrcoef)
Tolerances: 1e-5 absolute for probabilities; 1e-6 relative (absolute below 1) for log-gamma;
1e-5 for correlations. Exits 1 on any mismatch.
"""
import os
import sys

import numpy as np
from scipy import special, stats

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from reference_cases import check_case_file  # noqa: E402

PROBABILITY_TOL = 1e-5
LNGAMMA_TOL = 1e-6
PEARSON_TOL = 1e-5


def check(label, value, reference, tolerance):
    if not np.isfinite(value) or abs(value - reference) > tolerance:
        return [f"{label}: {value!r}, reference {reference!r} (difference {abs(value - reference):.3g}, "
                f"tolerance {tolerance:g})"]
    return []


def check_betai(f):
    a, b, x, value = map(float, f)
    return check(f"betai({a:g}, {b:g}, {x:g})", value, special.betainc(a, b, x), PROBABILITY_TOL)


def check_ttest(f):
    t, df, value = float(f[0]), int(f[1]), float(f[2])
    return check(f"tTestPValue({t:g}, {df})", value, 2.0 * stats.t.sf(abs(t), df), PROBABILITY_TOL)


def check_ftest(f):
    F, df1, df2, value = float(f[0]), int(f[1]), int(f[2]), float(f[3])
    return check(f"fTestPValue({F:g}, {df1}, {df2})", value, stats.f.sf(F, df1, df2), PROBABILITY_TOL)


def check_lngamma(f):
    a, value = map(float, f)
    reference = special.gammaln(a)
    return check(f"logGamma({a:g})", value, reference, LNGAMMA_TOL * max(1.0, abs(reference)))


def check_pearson(f):
    n = int(f[0])
    if len(f) != 2 * n + 2:
        return [f"pearson: expected {2 * n + 2} fields, got {len(f)}"]
    x = np.array(f[1:n + 1], dtype=float)
    y = np.array(f[n + 1:2 * n + 1], dtype=float)
    return check(f"pearsonCorrelation(n = {n})", float(f[-1]), np.corrcoef(x, y)[0, 1], PEARSON_TOL)


CASES = {"betai": (check_betai, 4), "ttest": (check_ttest, 3), "ftest": (check_ftest, 4),
         "lngamma": (check_lngamma, 2), "pearson": (check_pearson, None)}

if __name__ == "__main__":
    sys.exit(check_case_file(sys.argv[1], CASES))
