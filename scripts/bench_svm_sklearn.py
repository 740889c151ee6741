#!/usr/bin/python3
"""scikit-learn's SVC (LIBSVM inside, on dense arrays) trained on the patterns the classifier
benchmark wrote, with the program's settings: linear kernel, C 1, tolerance 0.001, cache 100 MB,
shrinking. One fit to warm up, then ROUNDS timed fits of one thread.

Usage: bench_svm_sklearn.py PATTERNS ROWS COLUMNS ROUNDS

PATTERNS holds ROWS x (1 + COLUMNS) little-endian doubles: per row its label, then its features.
Prints "median_ms M total_sv N rho R": the median fit time, the model's support vectors and its
rho (LIBSVM's sign: the negated intercept)."""
import sys
import time

import numpy as np
from sklearn.svm import SVC


def main():
    path, rows, columns, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    data = np.fromfile(path, dtype="<f8").reshape(rows, columns + 1)
    labels, patterns = data[:, 0].copy(), np.ascontiguousarray(data[:, 1:])
    make = lambda: SVC(kernel="linear", C=1.0, tol=1e-3, cache_size=100, shrinking=True)  # noqa: E731
    model = make().fit(patterns, labels)
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        model = make().fit(patterns, labels)
        times.append(time.perf_counter() - start)
    print("median_ms %.6f total_sv %d rho %.17g" % (np.median(times) * 1e3, model.support_.size, -model.intercept_[0]))


if __name__ == "__main__":
    main()
