"""A model trained by the program against LIBSVM's own svm-train (libsvm-tools) on the same MVP
file: the MVP rows become LIBSVM's text format token for token, every feature written (zeros
included), svm-train -t KERNEL -c 1 -q trains (gamma 1 / features, degree 3, coef0 0: its
defaults), and the two model files must be identical byte for byte. With PREDICTIONS (the
program's labels for the training rows, one per line), svm-predict must give the same labels from
the program's model file.

Usage: check_svm_train.py MVP MODEL WORKDIR [KERNEL [PREDICTIONS]]"""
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
    kernel = sys.argv[4] if len(sys.argv) > 4 else "0"
    data = os.path.join(workdir, "reference.txt")
    write_libsvm_data(mvp, data)
    reference = os.path.join(workdir, "reference.svm")
    subprocess.run(["svm-train", "-t", kernel, "-c", "1", "-q", data, reference], check=True)
    ours, theirs = open(model, "rb").read(), open(reference, "rb").read()
    if ours != theirs:
        sys.exit("model files differ:\n--- program\n%s\n--- svm-train\n%s" % (ours[:600], theirs[:600]))
    if len(sys.argv) > 5:
        predicted = os.path.join(workdir, "svm-predict.txt")
        subprocess.run(["svm-predict", "-q", data, model, predicted], check=True, stdout=subprocess.DEVNULL)
        theirs = [float(v) for v in open(predicted).read().split()]
        ours = [float(v) for v in open(sys.argv[5]).read().split()]
        if ours != theirs:
            sys.exit("predictions differ:\nprogram     %s\nsvm-predict %s" % (ours, theirs))


if __name__ == "__main__":
    main()
