#!/usr/bin/python3
"""Parses a maps file (.mps) with the struct module and compares it with the expected content.

Arguments: MPS_FILE VALUES_FILE SLICES MAPS ROWS COLUMNS MAP_TYPE CLUSTER LOWER UPPER TYPE3_PARAMETER NAME
  VALUES_FILE: the maps as little-endian float32, map after map, slice after slice, rows, columns.
Layout (little-endian, int16 signed): slices + type code (type 2: 10000, 3: 20000, 4: 30000),
maps, rows, columns, cluster size, float32 lower and upper threshold, for type 3 one int16
parameter, int16 9999, int16 2, the name in Latin-1 and a 0 byte; then for each map and slice an
int16 slice index and rows x columns float32. Floats must match exactly; nothing may follow.
"""
import struct
import sys

import numpy as np


def main():
    path, values_path = sys.argv[1], sys.argv[2]
    slices, maps, rows, columns, map_type, cluster = (int(a) for a in sys.argv[3:9])
    lower, upper = (np.float32(a) for a in sys.argv[9:11])
    type3 = int(sys.argv[11])
    name = sys.argv[12].encode("latin-1") if len(sys.argv) > 12 else b""
    data = open(path, "rb").read()
    errors = []
    code = {2: 10000, 3: 20000, 4: 30000}.get(map_type, 0)
    head = struct.unpack_from("<5h2f", data, 0)
    pos = struct.calcsize("<5h2f")
    expected_head = (slices + code, maps, rows, columns, cluster)
    if head[:5] != expected_head:
        errors.append(f"header {head[:5]} expected {expected_head}")
    if np.float32(head[5]) != lower or np.float32(head[6]) != upper:
        errors.append(f"thresholds {head[5:]} expected {lower} {upper}")
    if map_type == 3:
        (parameter,) = struct.unpack_from("<h", data, pos)
        pos += 2
        if parameter != type3:
            errors.append(f"type-3 parameter {parameter} expected {type3}")
    marker = struct.unpack_from("<2h", data, pos)
    pos += 4
    if marker != (9999, 2):
        errors.append(f"marker {marker}")
    end = data.index(b"\0", pos)
    if data[pos:end] != name:
        errors.append(f"name {data[pos:end]!r} expected {name!r}")
    pos = end + 1
    values = np.fromfile(values_path, "<f4").reshape(maps, slices, rows * columns)
    for m in range(maps):
        for s in range(slices):
            (index,) = struct.unpack_from("<h", data, pos)
            pos += 2
            if index != s:
                errors.append(f"map {m} record {s} has index {index}")
            stored = np.frombuffer(data, "<f4", rows * columns, pos)
            pos += 4 * rows * columns
            if not np.array_equal(stored, values[m, s]):
                errors.append(f"map {m} slice {s} values differ")
    if pos != len(data):
        errors.append(f"{len(data) - pos} bytes after the last record")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
