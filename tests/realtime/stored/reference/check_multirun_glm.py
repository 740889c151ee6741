#!/usr/bin/python3
"""Recomputes a multi-run GLM with numpy and statsmodels, voxel by voxel.

Input: a binary file, little-endian:
    int32 T, P, M, K (contrasts)
    float32 X[T][P]            the combined design, row t = time point t
    int16   y[T][M]            the samples of every voxel
    uint8   fitted[M]          1 where the program fitted the voxel
    float32 values[2P + 3][M]  R, total SS about the mean, P betas, P entries of X'y, mean
    float32 weights[K][P]
    float32 tmaps[K][M]
Fitted voxels: the betas equal numpy's lstsq within 1e-4 relative (absolute below 1), R, the sum of
squares, X'y and the mean statsmodels' within 1e-4 relative, and map k equals the t of
t_test(weights[k]) within 1e-3 absolute. Other voxels hold 0 everywhere. Exits 1 on any mismatch.
"""
import struct
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS


def close(value, reference, tolerance):
    return abs(value - reference) <= tolerance * max(1.0, abs(reference))


def main(path):
    with open(path, "rb") as stream:
        data = stream.read()
    t_count, p, m, k = struct.unpack_from("<4i", data, 0)
    offset = 16

    def take(dtype, count):
        nonlocal offset
        array = np.frombuffer(data, dtype=dtype, count=count, offset=offset)
        offset += array.nbytes
        return array

    x = take("<f4", t_count * p).reshape(t_count, p).astype(np.float64)
    y_all = take("<i2", t_count * m).reshape(t_count, m).astype(np.float64)
    fitted = take("u1", m)
    values = take("<f4", (2 * p + 3) * m).reshape(2 * p + 3, m).astype(np.float64)
    weights = take("<f4", k * p).reshape(k, p).astype(np.float64)
    tmaps = take("<f4", k * m).reshape(k, m).astype(np.float64)
    if offset != len(data):
        print(f"{len(data) - offset} bytes left over")
        return 1
    errors = 0
    if not fitted.any():
        print("no voxel is fitted")
        return 1
    for v in range(m):
        if not fitted[v]:
            if np.any(values[:, v] != 0) or np.any(tmaps[:, v] != 0):
                print(f"voxel {v} is not fitted but holds values")
                errors += 1
            continue
        y = y_all[:, v]
        betas = np.linalg.lstsq(x, y, rcond=None)[0]
        fit = OLS(y, x).fit()
        expected = np.concatenate(([np.sqrt(max(fit.rsquared, 0.0)), fit.centered_tss], betas, x.T @ y, [y.mean()]))
        for layer in range(2 * p + 3):
            if not close(values[layer, v], expected[layer], 1e-4):
                print(f"voxel {v} layer {layer}: {values[layer, v]!r} != {expected[layer]!r}")
                errors += 1
        tvalues = np.atleast_1d(np.squeeze(fit.t_test(weights).tvalue))
        for c in range(k):
            if abs(tmaps[c, v] - float(tvalues[c])) > 1e-3:
                print(f"voxel {v} contrast {c}: t {tmaps[c, v]!r} != {float(tvalues[c])!r}")
                errors += 1
    if errors:
        print(f"{errors} mismatches")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
