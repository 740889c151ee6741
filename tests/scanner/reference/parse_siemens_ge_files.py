#!/usr/bin/python3
"""Reads a run of Siemens IMA or GE raw files by their layouts alone, to check the scanner
simulator's writers: every file's size, the samples of every volume and the calibration of the
first file's header.

Arguments: KIND FOLDER SETTINGS_JSON, KIND one of ima, ima-mosaic, gei, gestanford. The settings
give columns, rows, slices, volumes and the naming numbers (patient, study, firstImage, mosaic,
fixedRun, bigEndian, series, pHeader; inplane, inplaneFolder, inplaneColumns, inplaneRows,
inplaneFirst). Prints JSON: the MD5 of every volume (samples little-endian, slice by slice, row by
row), the MD5 of the in-plane slices when asked for, and the header's numbers by name. Exits 1
when a file does not have the size of its layout.
"""
import hashlib
import json
import os
import struct
import sys

import numpy as np

IMA_HEADER = 6144
GE_HEADER = 7904


def md5(volume):
    return hashlib.md5(np.ascontiguousarray(volume).astype("<u2").tobytes()).hexdigest()


def load(path, header, count, order):
    data = open(path, "rb").read()
    expected = header + 2 * count
    if len(data) != expected:
        sys.exit("%s holds %d bytes, its layout %d" % (path, len(data), expected))
    return data, np.frombuffer(data, dtype=order + "u2", count=count, offset=header)


def ima_numbers(data, order):
    names = {"sliceThickness": 1544, "distanceFactor": 4136, "fovRows": 3744, "fovCols": 3752}
    return {name: struct.unpack_from(order + "d", data, at)[0] for name, at in names.items()}


def ge_numbers(data):
    h = struct.unpack_from(">i", data, 148)[0]
    names = {"sliceThickness": 26, "sliceGap": 116, "fovCols": 34, "fovRows": 38, "pixelWidth": 50,
             "pixelHeight": 54}
    numbers = {name: struct.unpack_from(">f", data, h + at)[0] for name, at in names.items()}
    numbers["imageHeader"] = h
    return numbers


def read_ima(folder, s, mosaic):
    order = ">" if s.get("bigEndian") else "<"
    cols, rows, n = s["columns"], s["rows"], s["slices"]
    volumes, header = [], None
    for v in range(s["volumes"]):
        volume = np.zeros((n, rows, cols), dtype=np.uint16)
        if mosaic:
            r = s["mosaic"]
            per_row = r // cols
            per_file = per_row * per_row
            study = s["study"] if s.get("fixedRun") else s["study"] + v
            for z in range(n):
                image = s["firstImage"] + v + (z // per_file) * s["volumes"]
                data, samples = load(os.path.join(folder, "%d-%d-%d.ima" % (s["patient"], study, image)), IMA_HEADER,
                                     r * r, order)
                tile = z % per_file
                top, left = (tile // per_row) * rows, (tile % per_row) * cols
                volume[z] = samples.reshape(r, r)[top:top + rows, left:left + cols]
                header = header or ima_numbers(data, order)
        else:
            for z in range(n):
                name = "%d-%d-%d.ima" % (s["patient"], s["study"] + v, s["firstImage"] + v * n + z)
                data, samples = load(os.path.join(folder, name), IMA_HEADER, rows * cols, order)
                volume[z] = samples.reshape(rows, cols)
                header = header or ima_numbers(data, order)
        volumes.append(md5(volume))
    return volumes, header


def ge_image_paths(folder, series, first, count):
    paths = []
    for k in range(count):
        number = first + k
        # Images run 1 .. 999 within a series folder; the next folder is 20 higher.
        wraps, image = divmod(number - 1, 999)
        paths.append(os.path.join(folder, "%03d" % (series + 20 * wraps), "I.%03d" % (image + 1)))
    return paths


def read_gei(folder, s):
    cols, rows, n = s["columns"], s["rows"], s["slices"]
    paths = ge_image_paths(folder, s["series"], s["firstImage"], n * s["volumes"])
    volumes, header = [], None
    for v in range(s["volumes"]):
        volume = np.zeros((n, rows, cols), dtype=np.uint16)
        for z in range(n):
            data, samples = load(paths[v * n + z], GE_HEADER, rows * cols, ">")
            volume[z] = samples.reshape(rows, cols)
            header = header or ge_numbers(data)
        volumes.append(md5(volume))
    return volumes, header


def read_gestanford(folder, s):
    cols, rows, n = s["columns"], s["rows"], s["slices"]
    name = s["pHeader"]
    prefix = name[name.rindex("P"):]
    volumes = []
    for v in range(s["volumes"]):
        _, samples = load(os.path.join(folder, "%s.V%03d.img" % (prefix, v + 1)), 0, n * rows * cols, ">")
        volumes.append(md5(samples.reshape(n, rows, cols)[::-1]))
    words = open(os.path.join(folder, name)).read().split()
    header = {}
    for key, words_of_key in (("fov", ["FOV"]), ("sliceThickness", ["slice", "thick"]), ("sliceGap", ["skip"]),
                              ("pixelSize", ["pixel", "size"])):
        for i in range(len(words) - len(words_of_key)):
            if words[i:i + len(words_of_key)] == words_of_key:
                header[key] = float(words[i + len(words_of_key) + 1])
    return volumes, header


def read_inplanes(s):
    cols, rows, n = s["inplaneColumns"], s["inplaneRows"], s["slices"]
    images = np.zeros((n, rows, cols), dtype=np.uint16)
    for z in range(n):
        if s["inplane"] == "gei":
            _, samples = load(os.path.join(s["inplaneFolder"], "I.%03d" % (z + 1)), GE_HEADER, rows * cols, ">")
        else:
            data = open(os.path.join(s["inplaneFolder"], "S1I%d.MR" % (s["inplaneFirst"] + z)), "rb").read()
            samples = np.frombuffer(data[len(data) - 2 * rows * cols:], dtype=">u2")
        images[z] = samples.reshape(rows, cols)
    return md5(images)


def main():
    kind, folder, settings = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    if kind in ("ima", "ima-mosaic"):
        volumes, header = read_ima(folder, settings, kind == "ima-mosaic")
    elif kind == "gei":
        volumes, header = read_gei(folder, settings)
    else:
        volumes, header = read_gestanford(folder, settings)
    result = {"volumes": volumes, "header": header}
    if settings.get("inplane"):
        result["inplane"] = read_inplanes(settings)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
