"""The trial response of delayed feedback against numpy's least squares: 100 b0 / b1 for the fit of
the samples on [predictor, 1], within 1e-4 relative.

Usage: check_trial_response.py FILE (int32 n, n floats predictor, n floats samples, float value)"""
import struct
import sys

import numpy as np


def main():
    data = open(sys.argv[1], "rb").read()
    (n,) = struct.unpack_from("<i", data, 0)
    values = np.frombuffer(data, dtype="<f4", offset=4)
    x, y, got = values[:n].astype(np.float64), values[n:2 * n].astype(np.float64), float(values[2 * n])
    design = np.column_stack([x, np.ones(n)])
    b = np.linalg.lstsq(design, y, rcond=None)[0]
    expected = 100.0 * b[0] / b[1]
    if abs(got - expected) > 1e-4 * abs(expected):
        print("trial response %r, numpy %r" % (got, expected))
        sys.exit(1)


if __name__ == "__main__":
    main()
