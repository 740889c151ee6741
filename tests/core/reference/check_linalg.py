#!/usr/bin/python3
"""Recomputes the linear-algebra results written by the core tests with numpy.

Input: one text file of blocks
    array <name> <rows> <cols>      followed by <rows> lines of <cols> numbers
    check <kind> <case> [options]   one check on the arrays named <case>.<role>
Kinds:
    svd <case>                 A, U, W, V: U diag(W) V^T = A, W >= 0, W = numpy's singular values
                               up to order, V orthogonal (U too when A is not wide)
    pinv <case>                A, AINV: AINV = numpy.linalg.pinv(A, rcond=1e-6)
    lstsq <case>               D, Y, SIG, A, CHISQ, U, W, V, COV: A = numpy.linalg.lstsq on the
                               problem weighted by 1/SIG (rcond=1e-5), CHISQ its weighted residual
                               sum of squares, U diag(W) V^T the weighted design, COV = pinv(Dw^T Dw)
    product <case> <f|d> <tA> <tB>   A, B, C: C = op(A) op(B)
    transpose <case>           S, T: T = S^T exactly
Tolerance: 1e-4 relative for float results, 1e-12 for double products. Products are compared
element by element against the rounding bound |op(A)| |op(B)|; the other results against the
largest magnitude of the reference. Prints every mismatch, exits 1 on any.
"""
import sys

import numpy as np

FLOAT_TOLERANCE = 1e-4
DOUBLE_TOLERANCE = 1e-12


def read_blocks(path):
    arrays = {}
    checks = []
    with open(path, encoding="ascii") as stream:
        lines = iter(stream.read().splitlines())
        for line in lines:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "array":
                name, rows, cols = parts[1], int(parts[2]), int(parts[3])
                values = []
                for _ in range(rows):
                    values.extend(float(v) for v in next(lines).split())
                if len(values) != rows * cols:
                    raise ValueError(f"array {name}: {len(values)} values for {rows} x {cols}")
                arrays[name] = np.array(values, dtype=np.float64).reshape(rows, cols)
            elif parts[0] == "check":
                checks.append(parts[1:])
            else:
                raise ValueError(f"unknown line: {line}")
    return arrays, checks


class Checker:
    def __init__(self, arrays):
        self.arrays = arrays
        self.failures = []

    def get(self, case, role):
        return self.arrays[f"{case}.{role}"]

    def close(self, case, what, actual, expected, scale, tolerance=FLOAT_TOLERANCE):
        if actual.shape != expected.shape:
            self.failures.append(f"{case}: {what}: shape {actual.shape}, expected {expected.shape}")
            return
        error = np.abs(actual - expected)
        limit = tolerance * scale
        if not np.all(error <= limit):
            worst = np.unravel_index(np.argmax(error - limit), error.shape)
            self.failures.append(
                f"{case}: {what}: at {tuple(int(i) for i in worst)} got {actual[worst]!r}, "
                f"expected {expected[worst]!r} (tolerance {np.broadcast_to(limit, error.shape)[worst]:.3g})")

    def svd(self, case):
        a, u, w, v = (self.get(case, role) for role in ("A", "U", "W", "V"))
        w = w.ravel()
        m, n = a.shape
        reference = np.zeros(n)
        computed = np.linalg.svd(a, compute_uv=False)
        reference[:computed.size] = computed
        scale = max(reference.max(), np.finfo(np.float64).tiny)
        if np.any(w < 0):
            self.failures.append(f"{case}: negative singular value in {w}")
        self.close(case, "singular values", np.sort(w)[::-1], reference, scale)
        self.close(case, "U diag(w) V^T", u @ np.diag(w) @ v.T, a, scale)
        self.close(case, "V^T V", v.T @ v, np.eye(n), 1.0)
        if m >= n:
            self.close(case, "U^T U", u.T @ u, np.eye(n), 1.0)

    def pinv(self, case):
        a, inverse = self.get(case, "A"), self.get(case, "AINV")
        reference = np.linalg.pinv(a, rcond=1e-6)
        self.close(case, "pseudo-inverse", inverse, reference, max(np.abs(reference).max(), 1e-30))

    def lstsq(self, case):
        design, y, sig = self.get(case, "D"), self.get(case, "Y").ravel(), self.get(case, "SIG").ravel()
        weighted = design / sig[:, None]
        target = y / sig
        reference, _, _, _ = np.linalg.lstsq(weighted, target, rcond=1e-5)
        coefficients = self.get(case, "A").ravel()
        self.close(case, "coefficients", coefficients, reference, np.abs(reference).max())
        chisq = self.get(case, "CHISQ").ravel()
        reference_chisq = np.sum((target - weighted @ reference) ** 2)
        self.close(case, "chisq", chisq, np.array([reference_chisq]), np.sum(target ** 2))
        u, w, v = self.get(case, "U"), self.get(case, "W").ravel(), self.get(case, "V")
        largest = np.linalg.svd(weighted, compute_uv=False).max()
        self.close(case, "weighted design from u, w, v", u @ np.diag(w) @ v.T, weighted, largest)
        reference_cov = np.linalg.pinv(weighted.T @ weighted, rcond=1e-10)
        self.close(case, "covariance", self.get(case, "COV"), reference_cov, np.abs(reference_cov).max())

    def product(self, case, precision, trans_a, trans_b):
        a, b, c = self.get(case, "A"), self.get(case, "B"), self.get(case, "C")
        op_a = a.T if trans_a == "1" else a
        op_b = b.T if trans_b == "1" else b
        if op_a.shape[1] != op_b.shape[0]:
            self.failures.append(f"{case}: inner sizes differ: {op_a.shape} times {op_b.shape}")
            return
        tolerance = FLOAT_TOLERANCE if precision == "f" else DOUBLE_TOLERANCE
        bound = np.abs(op_a) @ np.abs(op_b)
        self.close(case, "product", c, op_a @ op_b, np.maximum(bound, 1e-30), tolerance)

    def transpose(self, case):
        source, result = self.get(case, "S"), self.get(case, "T")
        if result.shape != source.T.shape or not np.array_equal(result, source.T):
            self.failures.append(f"{case}: transpose differs")


def main():
    if len(sys.argv) != 2:
        print("usage: check_linalg.py <results file>")
        return 2
    arrays, checks = read_blocks(sys.argv[1])
    if not checks:
        print("no checks in the results file")
        return 1
    checker = Checker(arrays)
    for kind, case, *options in checks:
        getattr(checker, kind)(case, *options)
    for failure in checker.failures:
        print(failure)
    print(f"{len(checks)} checks, {len(checker.failures)} mismatches")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
