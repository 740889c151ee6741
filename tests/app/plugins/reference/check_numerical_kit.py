"""Checks the FFT and matrix products the program lends to plug-ins against numpy.

Usage: check_numerical_kit.py FILE N0 N1 N2 M K N"""
import sys

import numpy as np


def main():
    path = sys.argv[1]
    n0, n1, n2, m, k, n = (int(a) for a in sys.argv[2:8])
    data = np.fromfile(path, dtype="<f4")
    pos = 0

    def take(count):
        nonlocal pos
        part = data[pos:pos + count]
        pos += count
        return part

    x = take(n0 * n1 * n2).reshape(n0, n1, n2)
    spectrum = take(n0 * n1 * (n2 // 2 + 1) * 2).reshape(n0, n1, n2 // 2 + 1, 2)
    a = take(m * k).reshape(m, k)
    b = take(k * n).reshape(k, n)
    c = take(m * n).reshape(m, n)
    ct = take(m * n).reshape(m, n)
    failures = []
    expected = np.fft.rfftn(x.astype(np.float64))
    got = spectrum[..., 0] + 1j * spectrum[..., 1]
    if not np.allclose(got, expected, rtol=1e-5, atol=1e-4):
        failures.append("rfftn differs by %g" % np.max(np.abs(got - expected)))
    product = a.astype(np.float64) @ b.astype(np.float64)
    for name, value in (("A B", c), ("op(A) B with A transposed", ct)):
        if not np.allclose(value, product, rtol=1e-6, atol=1e-5):
            failures.append("%s differs by %g" % (name, np.max(np.abs(value - product))))
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
