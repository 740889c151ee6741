#!/usr/bin/python3
"""Independent reader of a surface mesh file, written from its layout: float32 version, int32 type,
int32 vertex and triangle counts, float32 centre, six float32 arrays (positions, normals), two RGBA
float32 colours (version >= 1), int32 colour codes, per vertex an int32 ring count and its int32
indices, int32 triangles, int32 strip count and strips (version >= 3). All little-endian.
Prints the parsed mesh as JSON; fails when bytes are left over or missing."""
import json
import struct
import sys

import numpy as np


def main(path):
    data = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        size = struct.calcsize(fmt)
        if pos + size > len(data):
            raise SystemExit("file ends at byte %d, %d more needed" % (len(data), size))
        values = struct.unpack_from(fmt, data, pos)
        pos += size
        return values

    def array(dtype, count):
        nonlocal pos
        size = np.dtype(dtype).itemsize * count
        if pos + size > len(data):
            raise SystemExit("file ends inside an array")
        values = np.frombuffer(data, dtype=dtype, count=count, offset=pos)
        pos += size
        return values

    (version,) = take("<f")
    (surface_type,) = take("<i")
    nv, nt = take("<ii")
    centre = take("<fff")
    positions = [array("<f4", nv) for _ in range(3)]
    normals = [array("<f4", nv) for _ in range(3)]
    colours = [list(take("<ffff")), list(take("<ffff"))] if version >= 1.0 else None
    codes = array("<i4", nv)
    rings = []
    for _ in range(nv):
        (count,) = take("<i")
        rings.append(array("<i4", count).tolist())
    triangles = array("<i4", 3 * nt).reshape(nt, 3)
    strips = []
    if version >= 3.0:
        (ns,) = take("<i")
        strips = array("<i4", ns).tolist()
    if pos != len(data):
        raise SystemExit("%d bytes left after the mesh" % (len(data) - pos))
    unit = [float(np.linalg.norm([normals[0][v], normals[1][v], normals[2][v]])) for v in range(nv)]
    print(json.dumps({
        "version": version, "type": surface_type, "vertices": nv, "triangles": nt,
        "centre": list(centre), "x": positions[0].tolist(), "y": positions[1].tolist(),
        "z": positions[2].tolist(), "normalLengths": unit, "colour0": colours[0], "colour1": colours[1],
        "codes": codes.tolist(), "rings": rings, "triangleIndices": triangles.flatten().tolist(),
        "strips": strips}))


if __name__ == "__main__":
    main(sys.argv[1])
