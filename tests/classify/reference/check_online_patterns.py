"""The online patterns of a TR-by-TR prediction recomputed from the simulated volumes, and the
classes svm-predict (libsvm-tools) gives them.

Settings of the test: pre-onset 1, haemodynamic delay 2, a trial at the 1-based volumes 10 to 14,
predictions at the 0-based volumes t = 11..15, intensity criterion 100, z-normalised windows, t values.
For prediction t the window is the 0-based volumes 8, 9, 10 and t; the estimate of a voxel is the
t statistic of the regressor [0, 0, 0, 1] in an OLS fit with a constant (statsmodels), 0 for a voxel
whose first-volume value is below 100. The MVP file holds 6 significant digits, so values agree to
1e-4 relative (the program computes in float). Each row, converted to LIBSVM's format, must be given
by svm-predict the class the program logged (class 1 = label +1, class 2 = label -1).

Usage: check_online_patterns.py VOLUMES X,Y,Z,T VOXELS MVP MODEL "CLASSES" WORKDIR"""
import os
import subprocess
import sys

import numpy as np
import statsmodels.api as sm


def main():
    volumes_path, dims, voxels_path, mvp_path, model_path, classes, workdir = sys.argv[1:8]
    nx, ny, nz, nt = (int(v) for v in dims.split(","))
    volumes = np.fromfile(volumes_path, dtype="<u2").reshape(nt, nz * ny * nx).astype(np.float64)
    words = open(voxels_path).read().split()
    count = int(words[3])
    coordinates = np.array(words[4:4 + 3 * count], dtype=int).reshape(count, 3)
    index = coordinates[:, 2] * nx * ny + coordinates[:, 1] * nx + coordinates[:, 0]

    words = open(mvp_path).read().split()
    rows, features = int(words[3]), int(words[5])
    table = np.array(words[6:], dtype=np.float64).reshape(rows, features + 1)
    if rows != 5 or features != count or np.any(table[:, 0] != 0):
        sys.exit("MVP holds %d rows of %d features" % (rows, features))

    onset, pre = 10, 1
    predictor = np.array([0.0, 0.0, 0.0, 1.0])
    design = sm.add_constant(predictor, prepend=False)
    for row, t in enumerate(range(11, 16)):
        for v in range(count):
            if volumes[0, index[v]] < 100:
                expected = 0.0
            else:
                window = [volumes[max(onset - pre - 1 + k, 0), index[v]] for k in range(3)] + [volumes[t, index[v]]]
                y = np.array(window)
                s = y.std()
                y = (y - y.mean()) / (s if s >= 0.01 else 1.0)
                expected = sm.OLS(y, design).fit().tvalues[0]
            got = table[row, v + 1]
            if abs(got - expected) > 1e-4 * max(1.0, abs(expected)):
                sys.exit("t = %d, voxel %d: program %r, statsmodels %r" % (t, v, got, expected))

    data = os.path.join(workdir, "online.txt")
    with open(data, "w") as out:
        for r in range(rows):
            out.write("0 " + " ".join("%d:%r" % (k + 1, table[r, k + 1]) for k in range(features)) + "\n")
    predictions = os.path.join(workdir, "online.predictions")
    subprocess.run(["svm-predict", "-q", data, model_path, predictions], check=True, stdout=subprocess.DEVNULL)
    labels = [float(line) for line in open(predictions)]
    expected_classes = [1 if label > 0 else 2 for label in labels]
    logged = [int(c) for c in classes.split()]
    if expected_classes != logged:
        sys.exit("svm-predict classes %r, logged %r" % (expected_classes, logged))


if __name__ == "__main__":
    main()
