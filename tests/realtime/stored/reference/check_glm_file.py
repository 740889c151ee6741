#!/usr/bin/python3
"""Parses a version-3 GLM file with the struct module and compares it with the expected contents.

Arguments: the GLM file, a JSON file with the expected header fields, studies, predictors, design
and inverse (lists of floats, row by row) and "values_file", the path of the expected voxel values
as raw little-endian float32.

Layout: <h version, b type, b 0, i N, i P, i S, b b flags, h resolution, b serial flag, f f mean
AR(1) before and after, h h h columns rows slices, b extra flag, i extra number, text extra;
S x (i time points, text, text); P x (text, text, i i i colour); N x P f; P x P f; L x M f with
L = 2P + 3 (2P + 4 with the serial flag). A text is Latin-1 bytes and a zero byte. The file must
end exactly after the values. Exits 1 and prints every difference.
"""
import json
import struct
import sys

import numpy as np


class Reader:
    def __init__(self, data):
        self.data = data
        self.offset = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.offset)
        self.offset += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.data.index(b"\0", self.offset)
        value = self.data[self.offset:end].decode("latin-1")
        self.offset = end + 1
        return value

    def floats(self, count):
        array = np.frombuffer(self.data, dtype="<f4", count=count, offset=self.offset)
        self.offset += 4 * count
        return array


def main():
    glm_path, expected_path = sys.argv[1], sys.argv[2]
    with open(glm_path, "rb") as stream:
        data = stream.read()
    with open(expected_path, encoding="utf-8") as stream:
        expected = json.load(stream)
    r = Reader(data)
    errors = []

    def compare(name, value):
        if value != expected[name]:
            errors.append(f"{name}: {value!r} != {expected[name]!r}")

    compare("version", r.take("h"))
    compare("type", r.take("b"))
    compare("second_type", r.take("b"))
    n, p, s = r.take("iii")
    compare("N", n)
    compare("P", p)
    compare("S", s)
    compare("separate_predictors", r.take("b"))
    compare("z_transformation", r.take("b"))
    compare("resolution", r.take("h"))
    serial = r.take("b")
    compare("serial", serial)
    compare("ar1_before", r.take("f"))
    compare("ar1_after", r.take("f"))
    columns, rows, slices = r.take("hhh")
    compare("dimensions", [columns, rows, slices])
    compare("extra_flag", r.take("b"))
    compare("extra_number", r.take("i"))
    compare("extra_text", r.text())
    compare("studies", [[r.take("i"), r.text(), r.text()] for _ in range(s)])
    compare("predictors", [[r.text(), r.text(), *r.take("iii")] for _ in range(p)])
    compare("header_length", r.offset)
    design = r.floats(n * p)
    inverse = r.floats(p * p)
    if not np.array_equal(design, np.array(expected["design"], dtype=np.float32)):
        errors.append("design differs")
    if not np.array_equal(inverse, np.array(expected["inverse"], dtype=np.float32)):
        errors.append("inverse differs")
    layers = 2 * p + (4 if serial else 3)
    values = r.floats(layers * columns * rows * slices)
    reference = np.fromfile(expected["values_file"], dtype="<f4")
    if values.shape != reference.shape or not np.array_equal(values, reference):
        errors.append("voxel values differ")
    if r.offset != len(data):
        errors.append(f"file length {len(data)}, layout ends at {r.offset}")
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
