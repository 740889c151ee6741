#!/usr/bin/python3
"""Reads exported meshes with independent readers and prints what they found as JSON.

stl PATH: numpy-stl loads the ASCII solid; for every facet the stored normal is compared with the
unit normal of its vertex order by the right-hand rule (their dot product), and admesh checks the
file (its counts of reversed facets and fixed normals).
dxf PATH: ezdxf reads the drawing; every 3DFACE with its layer, colour and four corners."""
import json
import re
import subprocess
import sys
import warnings

import numpy as np


def check_stl(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from stl import mesh as stlmesh

    # The normals as the file stores them, not recomputed from the corners.
    solid = stlmesh.Mesh.from_file(path, calculate_normals=False)
    stored = np.array(solid.normals, dtype=np.float64)
    v0, v1, v2 = (np.array(solid.vectors[:, k, :], dtype=np.float64) for k in range(3))
    by_order = np.cross(v1 - v0, v2 - v0)
    lengths = np.linalg.norm(by_order, axis=1)
    stored_lengths = np.linalg.norm(stored, axis=1)
    agreement = []
    for n, s, ln, sl in zip(by_order, stored, lengths, stored_lengths):
        agreement.append(float(np.dot(n, s) / (ln * sl)) if ln > 0 and sl > 0 else None)
    result = {
        "facets": int(len(solid.vectors)),
        "vertices": solid.vectors.reshape(-1, 3).round(3).tolist(),
        "normals": stored.round(3).tolist(),
        "agreement": agreement,
    }
    if len(solid.vectors) > 1:  # admesh takes a one-facet ASCII file for an empty one
        out = subprocess.run(["admesh", path], capture_output=True, text=True).stdout

        def count(label):
            m = re.search(label + r"\s*:\s*(\d+)", out)
            return int(m.group(1)) if m else None

        result["admesh"] = {"reversed": count("Facets reversed"), "normals_fixed": count("Normals fixed")}
    return result


def check_dxf(path):
    import ezdxf

    doc = ezdxf.readfile(path)
    faces = []
    for e in doc.modelspace().query("3DFACE"):
        corners = [list(map(float, e.dxf.get(name))) for name in ("vtx0", "vtx1", "vtx2", "vtx3")]
        faces.append({"layer": e.dxf.layer, "color": e.dxf.color, "corners": corners})
    return {"faces": faces}


def main(kind, path):
    result = check_stl(path) if kind == "stl" else check_dxf(path)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
