#!/usr/bin/python3
"""Checks an AMR file with an independent split of its bitmaps and Pillow's BMP decoder.

Arguments: AMR_FILE EXPECTED_JSON
  EXPECTED_JSON: {"grey": [[r, g, b] x 216], "map": [[r, g, b] x 20],
                  "slices": [{"width": w, "height": h, "red": [red of each pixel, rows top first]}]}
The file must start with the slice count as int16 little-endian and hold nothing but that many
BMP files. Each bitmap is cut by its own header (bfSize, which must agree with the pixel offset
plus the 4-byte-padded rows), must decode with Pillow as an 8-bit palette image of the slice's
size whose palette is: 0-9 (i+1, i+2, i+3), 10-225 the grey levels, 226-245 the map colours,
246-255 white; and each pixel must be 10 + the highest grey level whose red equals the slice
pixel's red (10 when none does). Exact comparison.
"""
import io
import json
import struct
import sys

from PIL import Image


def expected_palette(grey, colour_map):
    palette = [(i + 1, i + 2, i + 3) for i in range(10)]
    palette += [tuple(c) for c in grey]
    palette += [tuple(c) for c in colour_map]
    palette += [(255, 255, 255)] * 10
    return palette


def main():
    data = open(sys.argv[1], "rb").read()
    expected = json.load(open(sys.argv[2]))
    errors = []
    (count,) = struct.unpack_from("<h", data, 0)
    slices = expected["slices"]
    if count != len(slices):
        errors.append(f"count {count}, expected {len(slices)}")
    palette = expected_palette(expected["grey"], expected["map"])
    level_of_red = {}
    for level, colour in enumerate(expected["grey"]):
        level_of_red[colour[0]] = level
    pos = 2
    for index, want in enumerate(slices):
        if data[pos:pos + 2] != b"BM":
            errors.append(f"slice {index}: no BM at byte {pos}")
            break
        size, = struct.unpack_from("<I", data, pos + 2)
        offset, = struct.unpack_from("<I", data, pos + 10)
        width, height = struct.unpack_from("<ii", data, pos + 18)
        bits, = struct.unpack_from("<H", data, pos + 28)
        row = (width * bits + 31) // 32 * 4
        if offset + row * abs(height) != size:
            errors.append(f"slice {index}: size field {size}, headers give {offset + row * abs(height)}")
        image = Image.open(io.BytesIO(data[pos:pos + size]))
        image.load()
        pos += size
        if image.mode != "P" or image.size != (want["width"], want["height"]):
            errors.append(f"slice {index}: mode {image.mode} size {image.size}")
            continue
        raw = image.getpalette()
        got_palette = [tuple(raw[3 * i:3 * i + 3]) for i in range(256)]
        if got_palette != palette:
            first = next(i for i in range(256) if got_palette[i] != palette[i])
            errors.append(f"slice {index}: palette entry {first} is {got_palette[first]}, expected {palette[first]}")
        pixels = list(image.getdata())
        wanted = [10 + level_of_red.get(red, 0) for red in want["red"]]
        if pixels != wanted:
            first = next(i for i in range(len(wanted)) if pixels[i] != wanted[i])
            errors.append(f"slice {index}: pixel {first} is {pixels[first]}, expected {wanted[first]}")
    if pos != len(data):
        errors.append(f"{len(data) - pos} bytes after the last bitmap")
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
