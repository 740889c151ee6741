"""The letter decoder's scores against numpy: Pearson correlations (corrcoef) and slopes of the
least-squares fit on [1, response] (lstsq) of every VOI window on every ideal response, the slopes
divided by the largest slope-pattern length, and the shape (both VOIs of a task, half each), beta
and weighted-sum scores; within 1e-4 absolute.

Usage: check_letter_scores.py FILE
FILE (little-endian): int32 letters, int32 n, float tau, 3 x 6 weights, 9 x n responses, then per
letter 6 x n windows, corr 9 x 6, beta 9 x 6, shape 9 x 3, beta score 9 x 3, weighted 9 x 3."""
import struct
import sys

import numpy as np


def main():
    data = open(sys.argv[1], "rb").read()
    letters, n = struct.unpack_from("<ii", data, 0)
    values = np.frombuffer(data, dtype="<f4", offset=8).astype(np.float64)
    pos = 0

    def take(count, shape):
        nonlocal pos
        block = values[pos:pos + count].reshape(shape)
        pos += count
        return block

    tau = take(1, (1,))[0]
    weights = take(18, (3, 6))
    responses = take(9 * n, (9, n))
    shape_weights = np.zeros((3, 6))
    for t in range(3):
        shape_weights[t, t] = shape_weights[t, 3 + t] = 0.5
    errors = []
    for letter in range(letters):
        windows = take(6 * n, (6, n))
        got = {"corr": take(54, (9, 6)), "beta": take(54, (9, 6)), "shape": take(27, (9, 3)),
               "beta score": take(27, (9, 3)), "weighted": take(27, (9, 3))}
        corr = np.array([[np.corrcoef(windows[v], responses[r])[0, 1] for v in range(6)] for r in range(9)])
        beta = np.array([[np.linalg.lstsq(np.column_stack([np.ones(n), responses[r]]), windows[v], rcond=None)[0][1]
                          for v in range(6)] for r in range(9)])
        beta /= np.sqrt((beta ** 2).sum(axis=1)).max()
        shape = corr @ shape_weights.T
        beta_score = beta @ weights.T
        expected = {"corr": corr, "beta": beta, "shape": shape, "beta score": beta_score,
                    "weighted": (1 - tau) * shape + tau * beta_score}
        for name, table in expected.items():
            worst = np.abs(table - got[name]).max()
            if worst > 1e-4:
                errors.append("letter %d %s differs by %g" % (letter, name, worst))
    for e in errors:
        print(e)
    print("%d letters checked, %d mismatches" % (letters, len(errors)))
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
