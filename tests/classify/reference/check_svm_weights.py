"""The linear weights of a two-class model against LIBSVM's own svm-train: the MVP file is trained
with svm-train -t 0 -c 1, w = sum over support vectors of coefficient x vector is formed with numpy
(negated when the model's first label is -1), and the program's weights must agree to 1e-6
relative to the largest weight (the model file rounds support vectors to 8 digits).

Usage: check_svm_weights.py MVP WEIGHTS WORKDIR (WEIGHTS: one value a line)"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_svm_train import write_libsvm_data  # noqa: E402


def main():
    mvp, weights, workdir = sys.argv[1:4]
    data = os.path.join(workdir, "weights-reference.txt")
    features = write_libsvm_data(mvp, data)
    model = os.path.join(workdir, "weights-reference.svm")
    subprocess.run(["svm-train", "-t", "0", "-c", "1", "-q", data, model], check=True)
    lines = open(model).read().splitlines()
    labels = next(l for l in lines if l.startswith("label ")).split()[1:]
    start = lines.index("SV") + 1
    w = np.zeros(features)
    for line in lines[start:]:
        parts = line.split()
        if not parts:
            continue
        coefficient = float(parts[0])
        for item in parts[1:]:
            index, value = item.split(":")
            w[int(index) - 1] += coefficient * float(value)
    if labels[0] == "-1":
        w = -w
    ours = np.array([float(v) for v in open(weights).read().split()])
    if ours.shape != w.shape:
        sys.exit(f"program gave {ours.size} weights, expected {w.size}")
    scale = max(np.abs(w).max(), 1e-12)
    worst = np.abs(ours - w).max() / scale
    if worst > 1e-6:
        sys.exit(f"weights differ by {worst:.3g} of the largest weight")
    print(f"{features} weights agree")


if __name__ == "__main__":
    main()
