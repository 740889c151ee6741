#!/usr/bin/python3
"""Writes an ANALYZE 7.5 image pair with nibabel and the 256^3 cube it must become.

Arguments: OUT_DIR NAME X Y Z ENDIAN
  Writes OUT_DIR/NAME.hdr and OUT_DIR/NAME.img (int16 samples, byte order '<' or '>'), and
  OUT_DIR/NAME.cube: 256^3 bytes, x fastest, the expected intra-session cube (only for a volume
  that fits the cube).
Expected cube: the central block spans int(0.25 d) .. int(0.75 d) - 1 of the columns and rows, and
of the slices when there are 16 or more (else all slices); its minimum, maximum and median (the
element of rank n/2, counting from 1, of the sorted block) give range = (max - min) / 2 (at least
1) and offset = median - range / 2; a sample s becomes trunc(clamp((s - offset) / range * 215, 0,
215)) + 10, in single precision. The volume lies at ((256 - X) / 2, (256 - Y) / 2, (256 - Z) / 2)
of an otherwise zero cube.
"""
import os
import sys

import nibabel as nib
import numpy as np

f32 = np.float32


def main():
    out_dir, name = sys.argv[1], sys.argv[2]
    x, y, z = (int(a) for a in sys.argv[3:6])
    endian = sys.argv[6]
    zz, yy, xx = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing="ij")
    data_zyx = (300 + 40 * xx + 25 * yy + 60 * zz + (xx * yy) % 97).astype(np.int16)
    header = nib.AnalyzeHeader(endianness=endian)
    header.set_data_dtype(np.int16)
    image = nib.AnalyzeImage(np.ascontiguousarray(data_zyx.transpose(2, 1, 0)), np.eye(4), header)
    nib.save(image, os.path.join(out_dir, name + ".img"))

    if max(x, y, z) > 256:
        return 0

    def block(n, always_all=False):
        return slice(0, n) if always_all else slice(int(0.25 * n), int(0.75 * n))

    central = data_zyx[block(z, z < 16), block(y), block(x)].astype(np.int64).ravel()
    minimum, maximum = int(central.min()), int(central.max())
    median = int(np.sort(central)[len(central) // 2 - 1])
    half = f32(maximum - minimum) / f32(2)
    rng = half if half > f32(1) else f32(1)
    offset = f32(median) - rng / f32(2)
    level = (data_zyx.astype(f32) - offset) / rng * f32(215)
    level = np.clip(level, f32(0), f32(215))
    mapped = (np.trunc(level).astype(np.int64) + 10).astype(np.uint8)

    cube = np.zeros((256, 256, 256), np.uint8)
    ox, oy, oz = (256 - x) // 2, (256 - y) // 2, (256 - z) // 2
    cube[oz:oz + z, oy:oy + y, ox:ox + x] = mapped
    cube.tofile(os.path.join(out_dir, name + ".cube"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
