#!/usr/bin/python3
"""Recomputes a standard GLM and its contrast t maps with statsmodels, voxel by voxel.

Input: one or more binary files, little-endian:
    int32 N, P, columns, rows, slices, K (contrasts), hasMask
    float32 X[N][P]                 the design, row t = time point t
    uint16  volumes[N][M]           M = columns x rows x slices, voxel (x, y, z) at (z * rows + y) * columns + x
    uint8   mask[M]                 only when hasMask
    float32 values[2P + 3][M]       R, total SS about the mean, P betas, P entries of X'y, mean
    float32 weights[K][P]
    float32 tmaps[K][M]
A voxel is fitted when it lies in slices 1 .. slices-2 and inside the mask (every voxel without one).
Fitted voxels: every layer equals statsmodels OLS (sqrt of rsquared, centered_tss, params, X'y,
mean of y) within 1e-4 relative (absolute below 1), and map k equals the t of t_test(weights[k])
within 1e-3 relative (absolute below 1). Voxels that are not fitted hold 0 in every layer and map.
Prints every mismatch and exits 1 on any.
"""
import struct
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS

GLM_TOLERANCE = 1e-4
T_TOLERANCE = 1e-3


def close(value, reference, tolerance):
    return abs(value - reference) <= tolerance * max(1.0, abs(reference))


def check_file(path):
    with open(path, "rb") as stream:
        data = stream.read()
    n, p, columns, rows, slices, k, has_mask = struct.unpack_from("<7i", data, 0)
    offset = 28
    m = columns * rows * slices
    layers = 2 * p + 3

    def take(dtype, count):
        nonlocal offset
        array = np.frombuffer(data, dtype=dtype, count=count, offset=offset)
        offset += array.nbytes
        return array

    x = take("<f4", n * p).reshape(n, p).astype(np.float64)
    volumes = take("<u2", n * m).reshape(n, m).astype(np.float64)
    mask = take("u1", m) if has_mask else np.ones(m, dtype=np.uint8)
    values = take("<f4", layers * m).reshape(layers, m).astype(np.float64)
    weights = take("<f4", k * p).reshape(k, p).astype(np.float64)
    tmaps = take("<f4", k * m).reshape(k, m).astype(np.float64)
    if offset != len(data):
        print(f"{path}: {len(data) - offset} bytes left over")
        return 1

    errors = 0
    fitted_count = 0
    for v in range(m):
        z = v // (columns * rows)
        fitted = 1 <= z <= slices - 2 and mask[v] != 0
        if not fitted:
            if np.any(values[:, v] != 0) or np.any(tmaps[:, v] != 0):
                print(f"{path}: voxel {v} (slice {z}) is not fitted but holds values")
                errors += 1
            continue
        fitted_count += 1
        y = volumes[:, v]
        fit = OLS(y, x).fit()
        expected = np.concatenate(
            ([np.sqrt(max(fit.rsquared, 0.0)), fit.centered_tss], fit.params, x.T @ y, [y.mean()])
        )
        for layer in range(layers):
            if not close(values[layer, v], expected[layer], GLM_TOLERANCE):
                print(f"{path}: voxel {v} layer {layer}: {values[layer, v]!r} != {expected[layer]!r}")
                errors += 1
        tvalues = np.atleast_1d(np.squeeze(fit.t_test(weights).tvalue)) if k else []
        for c in range(k):
            t = float(tvalues[c])
            if not close(tmaps[c, v], t, T_TOLERANCE):
                print(f"{path}: voxel {v} contrast {c}: t {tmaps[c, v]!r} != {t!r}")
                errors += 1
    if fitted_count == 0:
        print(f"{path}: no voxel is fitted")
        errors += 1
    return errors


def main():
    errors = sum(check_file(path) for path in sys.argv[1:])
    if errors:
        print(f"{errors} mismatches")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
