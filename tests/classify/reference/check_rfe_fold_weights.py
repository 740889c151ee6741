"""The recursive feature elimination's per-fold weights against scikit-learn's linear SVC.

The input file holds the pattern matrix, its labels, the program's result per first-level fold and
level (the ROI voxel of each column, the averaged weight of each column) and the run's log. From
the folds the log names (first-level folds, then per fold and level the second-level folds, all as
0-based positions) every SVM of the run is trained again with SVC(kernel="linear", C=1) on the same
rows in the same order; positive weights favour class 1 (label 1.0). Per fold and level:
- the mean of the k2 weight vectors must equal the program's weights within the solvers'
  tolerance (TOLERANCE, relative to the largest weight);
- the next level's voxels must be the ones of largest mean |weight| (as a set).

Usage: check_rfe_fold_weights.py INPUT
INPUT lines: "patterns T F", T rows of F values, "labels" with T values, then per fold f and level
L (both from 0) "voxels f L v..." and "weights f L w...", then "log" and the log's lines."""
import re
import sys

import numpy as np
from sklearn.svm import SVC


# The program's solver stops at LIBSVM's tolerance of 1e-3, the reference solves to 1e-10: weights
# that far from the optimum differ by a few 1e-4 of the largest weight. Wrong rows, columns, signs
# or averages differ by the order of the weights themselves.
TOLERANCE = 5e-3


def read_input(path):
    lines = open(path).read().splitlines()
    t, f = map(int, lines[0].split()[1:3])
    patterns = np.array([[float(v) for v in lines[1 + r].split()] for r in range(t)])
    assert patterns.shape == (t, f)
    labels = np.array([float(v) for v in lines[1 + t].split()[1:]])
    voxels, weights = {}, {}
    index = 2 + t
    while lines[index] != "log":
        parts = lines[index].split()
        key = (int(parts[1]), int(parts[2]))
        if parts[0] == "voxels":
            voxels[key] = [int(v) for v in parts[3:]]
        else:
            weights[key] = np.array([float(v) for v in parts[3:]])
        index += 1
    return patterns, labels, voxels, weights, lines[index + 1:]


def fold_positions(line):
    return [int(v) for v in line.split(":")[-1].split()]


def parse_log(log):
    """First-level folds, and per first-level fold a list of levels, each a list of (class 1, class 2)
    second-level folds."""
    first = {}
    runs = []
    for line in log:
        m = re.match(r"Fold (\d+) patterns for class ([12]): ", line)
        if m:
            first.setdefault(int(m.group(1)) - 1, {})[int(m.group(2))] = fold_positions(line)
            continue
        if line.startswith("RFE: no. of trials="):
            runs.append({})
            continue
        m = re.match(r"   RFE level (\d+): Fold (\d+) patterns for class ([12]): ", line)
        if m:
            level, fold, cls = int(m.group(1)) - 1, int(m.group(2)) - 1, int(m.group(3))
            runs[-1].setdefault(level, {}).setdefault(fold, {})[cls] = fold_positions(line)
    k1 = len(first)
    first_folds = [(first[i][1], first[i][2]) for i in range(k1)]
    levels = []
    for run in runs:
        levels.append([[(run[l][i][1], run[l][i][2]) for i in range(len(run[l]))] for l in range(len(run))])
    return first_folds, levels


def gather(folds, skip):
    """Training positions of every fold but skip: class-1 rows fold by fold, then class-2 rows."""
    rows = [p for i, (c1, _) in enumerate(folds) if i != skip for p in c1]
    return rows + [p for i, (_, c2) in enumerate(folds) if i != skip for p in c2]


def linear_weights(x, y):
    model = SVC(kernel="linear", C=1.0, tol=1e-10).fit(x, np.where(y == 1.0, 1, -1))
    w = model.coef_[0]
    # coef_ favours classes_[1]; make positive favour class 1.
    return w if model.classes_[1] == 1 else -w


def main():
    patterns, labels, voxels, weights, log = read_input(sys.argv[1])
    first_folds, levels = parse_log(log)
    failures = []
    compared = 0
    largest = 0.0
    for f, fold_levels in enumerate(levels):
        train = gather(first_folds, f)
        x_all, y_all = patterns[train], labels[train]
        for level, second_folds in enumerate(fold_levels):
            columns = voxels[(f, level)]
            total = np.zeros(len(columns))
            for i in range(len(second_folds)):
                rows = gather(second_folds, i)
                total += linear_weights(x_all[rows][:, columns], y_all[rows])
            mean = total / len(second_folds)
            ours = weights[(f, level)]
            scale = max(np.abs(mean).max(), 1e-12)
            error = np.abs(mean - ours).max() / scale
            compared += 1
            largest = max(largest, error)
            if error > TOLERANCE:
                failures.append("fold %d level %d: relative difference %.3g" % (f + 1, level + 1, error))
            if (f, level + 1) in voxels:
                kept = len(voxels[(f, level + 1)])
                best = {columns[j] for j in np.argsort(-np.abs(mean), kind="stable")[:kept]}
                if best != set(voxels[(f, level + 1)]):
                    failures.append("fold %d level %d: kept voxels differ" % (f + 1, level + 2))
    if compared == 0:
        failures.append("no fold found in the log")
    for failure in failures:
        print(failure)
    print("compared %d fold levels, largest relative difference %.3g" % (compared, largest))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
