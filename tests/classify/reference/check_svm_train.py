"""A model trained by the program against LIBSVM's own svm-train (libsvm-tools) on the same MVP
file: the MVP rows become LIBSVM's text format token for token, every feature written (zeros
included), svm-train -t 0 -c 1 -q trains, and the two model files must be identical byte for byte.

Usage: check_svm_train.py MVP MODEL WORKDIR"""
import os
import subprocess
import sys


def write_libsvm_data(mvp, data):
    """The MVP file's rows in LIBSVM's text format, token for token; returns the feature count."""
    words = open(mvp).read().split()
    rows, features = int(words[3]), int(words[5])
    values = words[6:]
    if len(values) != rows * (features + 1):
        sys.exit("MVP file has %d values, expected %d" % (len(values), rows * (features + 1)))
    with open(data, "w") as out:
        for r in range(rows):
            row = values[r * (features + 1):(r + 1) * (features + 1)]
            out.write(row[0] + " " + " ".join("%d:%s" % (k + 1, v) for k, v in enumerate(row[1:])) + "\n")
    return features


def main():
    mvp, model, workdir = sys.argv[1:4]
    data = os.path.join(workdir, "reference.txt")
    write_libsvm_data(mvp, data)
    reference = os.path.join(workdir, "reference.svm")
    subprocess.run(["svm-train", "-t", "0", "-c", "1", "-q", data, reference], check=True)
    ours, theirs = open(model, "rb").read(), open(reference, "rb").read()
    if ours != theirs:
        sys.exit("model files differ:\n--- program\n%s\n--- svm-train\n%s" % (ours[:600], theirs[:600]))


if __name__ == "__main__":
    main()
