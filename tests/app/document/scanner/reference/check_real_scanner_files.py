#!/usr/bin/python3
"""Reference values of real DICOM files from Debian's python3-pydicom and python3-nibabel test
data, read with pydicom and nibabel, printed as JSON for the scanner tests to compare with.

  check_real_scanner_files.py pixels FILE...
      For each file: rows, columns and the MD5 of its pixel array as 16-bit little-endian samples
      (pydicom decodes the byte order of the file's transfer syntax).
  check_real_scanner_files.py mosaics OUTDIR
      Writes the gzip-packed Siemens mosaics of nibabel's test data unpacked into OUTDIR and prints,
      for every Siemens mosaic, nibabel's mosaic geometry, the MD5 of its slices as nibabel unpacks
      them (slice by slice, row by row, 16-bit little-endian), and the slice array of the protocol
      text (ASCCONV) as nibabel parses it: the centres of the first and the last slice, the slice
      normal and the slice order, and the repetition and echo times.
"""

import gzip
import hashlib
import json
import os
import sys
import warnings

import numpy as np
import pydicom

warnings.simplefilter("ignore")

import nibabel  # noqa: E402
from nibabel.nicom import ascconv, csareader, dicomwrappers  # noqa: E402

NIBABEL_DATA = os.path.join(os.path.dirname(nibabel.__file__), "nicom", "tests", "data")


def md5_of(samples):
    return hashlib.md5(np.ascontiguousarray(samples).astype("<u2").tobytes()).hexdigest()


def pixels(files):
    out = []
    for path in files:
        ds = pydicom.dcmread(path)
        out.append({"file": path, "rows": int(ds.Rows), "columns": int(ds.Columns), "md5": md5_of(ds.pixel_array)})
    return out


def unpacked_mosaic(wrapper):
    """Slices in (slice, row, column) order. nibabel's own reshape needs a mosaic whose sides its
    tiles divide; for the others its tile geometry is applied tile by tile, the way its reshape
    orders the tiles (row by row from the top left)."""
    rows, columns, count = wrapper.image_shape
    try:
        return np.transpose(wrapper.get_data(), (2, 0, 1))
    except ValueError:
        image = wrapper.get_pixel_array()
        per_row = wrapper.mosaic_size
        tiles = []
        for t in range(count):
            r, c = divmod(t, per_row)
            tiles.append(image[r * rows:(r + 1) * rows, c * columns:(c + 1) * columns])
        return np.stack(tiles)


def position(slice_entry, key):
    values = slice_entry.get(key, {})
    return [float(values.get(axis, 0.0)) for axis in ("dSag", "dCor", "dTra")]


ORDERS = {1: 1, 2: 2}


def mosaic_record(path):
    wrapper = dicomwrappers.wrapper_from_file(path)
    if not getattr(wrapper, "is_mosaic", False):
        return None
    try:
        volume = unpacked_mosaic(wrapper)
    except Exception:  # a mosaic header without an image
        return None
    text = csareader.get_csa_header(wrapper.dcm_data, "series")["tags"]["MrPhoenixProtocol"]["items"][0]
    protocol, _ = ascconv.parse_ascconv(text[text.index("### ASCCONV BEGIN"):], '""')
    slices = protocol["sSliceArray"]
    count = int(wrapper.n_mosaic)
    mode = int(slices["ucMode"])
    order = ORDERS.get(mode, (3 if count % 2 else 5) if mode == 4 else 0)
    rows, columns, _ = wrapper.image_shape
    return {
        "file": path,
        "mosaicRows": int(wrapper.get("Rows")),
        "mosaicColumns": int(wrapper.get("Columns")),
        "rows": int(rows),
        "columns": int(columns),
        "slices": count,
        "md5": md5_of(volume),
        "listedSlices": int(slices["lSize"]),
        "slice1Center": position(slices["asSlice"][0], "sPosition"),
        "sliceNCenter": position(slices["asSlice"][count - 1], "sPosition"),
        "protocolNormal": position(slices["asSlice"][0], "sNormal"),
        "headerNormal": [float(v) for v in wrapper.slice_normal],
        "order": order,
        "trMs": float(np.floor(protocol["alTR"][0] / 1000.0 + 0.5)),
        "teMs": float(np.floor(protocol["alTE"][0] / 1000.0 + 0.5)),
    }


def mosaics(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    paths = []
    for name in sorted(os.listdir(NIBABEL_DATA)):
        source = os.path.join(NIBABEL_DATA, name)
        if name.endswith(".dcm"):
            paths.append(source)
        elif name.endswith(".dcm.gz") and name.startswith("siemens"):
            target = os.path.join(out_dir, name[:-3])
            with gzip.open(source, "rb") as packed, open(target, "wb") as unpacked:
                unpacked.write(packed.read())
            paths.append(target)
    return [r for r in (mosaic_record(p) for p in paths) if r is not None]


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "pixels":
        result = pixels(sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "mosaics":
        result = mosaics(sys.argv[2])
    else:
        sys.exit(__doc__)
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
