"""A multi-map file as numpy reads it: int16 1 1, int32 map count and dimensions, zero-ended names,
then little-endian float32 maps, column fastest. The writer's test fills map m at element i with
1000 m + 0.25 i - 7; the values must match exactly.

Usage: check_fmp_file.py FILE"""
import sys

import numpy as np


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    words = np.frombuffer(data, dtype="<i2", count=2)
    maps, columns, rows, slices = np.frombuffer(data, dtype="<i4", count=4, offset=4)
    if list(words) != [1, 1]:
        sys.exit("header words %r" % list(words))
    position = 20
    names = []
    for _ in range(maps):
        end = data.index(b"\0", position)
        names.append(data[position:end].decode("latin-1"))
        position = end + 1
    voxels = int(columns) * int(rows) * int(slices)
    values = np.fromfile(path, dtype="<f4", offset=position)
    if values.size != maps * voxels:
        sys.exit("%d floats after the names, expected %d" % (values.size, maps * voxels))
    values = values.reshape(maps, slices, rows, columns)
    index = np.arange(voxels, dtype=np.float64).reshape(slices, rows, columns)
    for m in range(maps):
        expected = (1000.0 * m + 0.25 * index - 7.0).astype(np.float32)
        if not np.array_equal(values[m], expected):
            sys.exit("map %d (%s) differs" % (m, names[m]))
    # Voxel (x, y, z) of map m is element z*rows*columns + y*columns + x.
    x, y, z = 5, 7, 3
    flat = np.fromfile(path, dtype="<f4", offset=position)
    if flat[voxels + z * rows * columns + y * columns + x] != values[1, z, y, x]:
        sys.exit("voxel order")


if __name__ == "__main__":
    main()
