#!/usr/bin/python3
"""Recomputes event-related averages with numpy.

Input: a binary file, little-endian:
    int32 V (volumes), pre, points, C (curves), K (trials per curve)
    float32 tc[V]              the ROI time course of the run
    int32 onsets[C][K]         1-based onset volumes; every window lies inside the run
    float32 means[C][points], errors[C][points]
The baseline is the mean of the onset samples of all trials of the run; each point's mean is numpy's
mean of the trials' percent changes, its error numpy's population std / sqrt(K). Tolerance 1e-4
absolute. Exits 1 on any mismatch.
"""
import struct
import sys

import numpy as np


def main(path):
    with open(path, "rb") as stream:
        data = stream.read()
    volumes, pre, points, curves, trials = struct.unpack_from("<5i", data, 0)
    offset = 20

    def take(dtype, count):
        nonlocal offset
        array = np.frombuffer(data, dtype=dtype, count=count, offset=offset)
        offset += array.nbytes
        return array

    tc = take("<f4", volumes).astype(np.float64)
    onsets = take("<i4", curves * trials).reshape(curves, trials)
    means = take("<f4", curves * points).reshape(curves, points)
    errors = take("<f4", curves * points).reshape(curves, points)
    if offset != len(data):
        print(f"{len(data) - offset} bytes left over")
        return 1
    baseline = np.mean(tc[onsets.ravel() - 1])
    errors_found = 0
    for c in range(curves):
        windows = np.array([[tc[s - 1 + i - pre] for i in range(points)] for s in onsets[c]])
        percent = (windows - baseline) * 100.0 / baseline
        expected_means = percent.mean(axis=0)
        expected_errors = percent.std(axis=0) / np.sqrt(trials)
        for i in range(points):
            if abs(means[c, i] - expected_means[i]) > 1e-4 or abs(errors[c, i] - expected_errors[i]) > 1e-4:
                print(f"curve {c} point {i}: {means[c, i]}, {errors[c, i]} != {expected_means[i]}, {expected_errors[i]}")
                errors_found += 1
    return 1 if errors_found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
