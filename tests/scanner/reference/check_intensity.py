#!/usr/bin/python3
"""Recomputes the intensity statistics, the display window and the grey slice images of a volume
with numpy in single precision, in the program's order of summation, and compares them with the
program's results. Usage: check_intensity.py DIR (volume.u16, lut.u8, image.u32, results.txt)."""

import os
import sys

import numpy as np


def main(folder):
    with open(os.path.join(folder, "results.txt")) as results:
        columns, rows, slices = (int(v) for v in results.readline().split())
        fields = results.readline().split()
    got_min, got_max = int(fields[0]), int(fields[1])
    got_mean, got_sd = float(fields[2]), float(fields[3])
    got_low, got_high = int(fields[4]), int(fields[5])
    volume = np.fromfile(os.path.join(folder, "volume.u16"), dtype="<u2")
    lut = np.fromfile(os.path.join(folder, "lut.u8"), dtype=np.uint8).reshape(3, 216)
    image = np.fromfile(os.path.join(folder, "image.u32"), dtype="<u4")
    failures = []
    if volume.size != columns * rows * slices or image.size != volume.size:
        failures.append("sizes: volume %d, image %d" % (volume.size, image.size))

    # Smallest sample, and the largest of those that did not lower the minimum.
    minimum, maximum = 65535, 0
    for sample in volume.tolist():
        if sample < minimum:
            minimum = sample
        elif sample > maximum:
            maximum = sample
    counted = volume[volume >= 100].astype(np.float32)
    total = np.cumsum(counted, dtype=np.float32)[-1] if counted.size else np.float32(0)
    squares = np.cumsum(counted * counted, dtype=np.float32)[-1] if counted.size else np.float32(0)
    count = np.float32(counted.size + 1)
    mean = np.float32(total / count)
    variance = np.float32(np.float32(squares / count) - np.float32(mean * mean))
    sd = np.float32(np.sqrt(variance)) if variance > 0 else np.float32(0)
    low = int(mean) - int(2.0 * float(sd))
    high = int(2.0 * float(sd)) + int(mean)

    if (got_min, got_max) != (minimum, maximum):
        failures.append("min/max %s, expected %s" % ((got_min, got_max), (minimum, maximum)))
    for name, got, want in (("mean", got_mean, mean), ("sd", got_sd, sd)):
        if abs(got - float(want)) > 1e-6 * max(1.0, abs(float(want))):
            failures.append("%s %r, expected %r" % (name, got, float(want)))
    if (got_low, got_high) != (low, high):
        failures.append("window %s, expected %s" % ((got_low, got_high), (low, high)))

    above = volume.astype(np.int64) - low
    if high == low:
        levels = np.where(above >= 0, 215, 0)
    else:
        level = above.astype(np.float32) / np.float32(high - low) * np.float32(215.0)
        levels = np.where(level > 215, 215, np.where(level <= 0, 0, level)).astype(np.int64)
    expected = (0xFF000000 | (lut[0][levels].astype(np.uint32) << 16) | (lut[1][levels].astype(np.uint32) << 8)
                | lut[2][levels].astype(np.uint32))
    wrong = np.nonzero(expected != image)[0]
    if wrong.size:
        first = wrong[0]
        failures.append("%d pixels differ; first at sample %d: %08x, expected %08x"
                        % (wrong.size, first, image[first], expected[first]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
