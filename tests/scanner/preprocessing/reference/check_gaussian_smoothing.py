#!/usr/bin/python3
"""Checks separable Gaussian smoothing of a 16-bit volume against a numpy computation.

Usage: check_gaussian_smoothing.py COLUMNS ROWS SLICES PIXEL_WIDTH PIXEL_HEIGHT SLICE_DISTANCE FWHM INPUT_RAW OUTPUT_RAW

Raw files: unsigned 16-bit little-endian, x fastest, then y, then z.

Reference, in float64: width in voxels w = FWHM / voxel size per axis; half-width h = floor(0.9 w + 0.5);
sigma = w / sqrt(8 ln 2); taps exp(-i^2 / (2 sigma^2)) for i = -h .. h, divided by their sum. Passes
along x, then y, then z; a neighbour outside the volume counts with the voxel's own value; each pass
is limited to 0 .. 65535 and rounded half up to an integer. Tolerance: 1. Exits 1 on a mismatch.
"""
import sys

import numpy as np

TOLERANCE = 1


def kernel(width):
    half = int(np.floor(width * 0.9 + 0.5))
    sigma = width / np.sqrt(8.0 * np.log(2.0))
    offsets = np.arange(-half, half + 1)
    taps = np.exp(-(offsets ** 2) / (2.0 * sigma ** 2))
    return offsets, taps / taps.sum()


def smooth_axis(volume, axis, width):
    offsets, taps = kernel(width)
    length = volume.shape[axis]
    position = np.arange(length)
    result = np.zeros(volume.shape)
    for offset, tap in zip(offsets, taps):
        neighbour = position + offset
        # Outside the volume the voxel's own sample stands in for the missing neighbour.
        source_index = np.where((neighbour >= 0) & (neighbour < length), neighbour, position)
        result += tap * np.take(volume, source_index, axis=axis)
    return np.floor(np.clip(result, 0.0, 65535.0) + 0.5)


def main():
    if len(sys.argv) != 10:
        print(__doc__)
        return 2
    columns, rows, slices = map(int, sys.argv[1:4])
    pixel_width, pixel_height, slice_distance, fwhm = map(float, sys.argv[4:8])
    shape = (slices, rows, columns)
    volume = np.fromfile(sys.argv[8], dtype="<u2").reshape(shape).astype(float)
    ours = np.fromfile(sys.argv[9], dtype="<u2").reshape(shape).astype(int)
    reference = smooth_axis(volume, 2, fwhm / pixel_width)
    reference = smooth_axis(reference, 1, fwhm / pixel_height)
    reference = smooth_axis(reference, 0, fwhm / slice_distance)
    diff = np.abs(ours - reference.astype(int))
    if diff.max() > TOLERANCE:
        z, y, x = np.unravel_index(np.argmax(diff), diff.shape)
        print(f"{int((diff > TOLERANCE).sum())} voxels differ; worst at x={x} y={y} z={z}: "
              f"ours {ours[z, y, x]} reference {int(reference[z, y, x])}")
        return 1
    print(f"{diff.size} voxels within {TOLERANCE}; {int((diff > 0).sum())} differ by 1")
    return 0


if __name__ == "__main__":
    sys.exit(main())
