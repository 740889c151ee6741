#!/usr/bin/python3
"""Checks the slice geometry that a recorded run stored in its functional project (.fmr) against
the header of the scanner's files, read here with pydicom.

  check_header_geometry.py FMR SLICES MODE [FILE...]
    none                 the run's files carry no header geometry: the project claims no positions
    voxels FIRST         slice thickness, gap and pixel sizes are those of FIRST's header; no positions
    positions FIRST LAST as voxels, and the position block: the centres of the first and the last slice
                         (their first pixel's position moved by half the field of view along the row
                         and column directions), the directions, the matrix and the field of view
                         rounded to whole millimetres
    mosaic FIRST         as voxels, and the position block with the centres of the first and the last
                         slice of the mosaic's protocol text (ASCCONV) and the unrounded field of view
"""

import re
import sys

import numpy as np
import pydicom


def project_fields(path):
    """The main fields and the fields of the position block, each as the text behind its key."""
    main, positions = {}, {}
    fields = main
    for line in open(path, encoding="latin-1"):
        if line.strip() == "PositionInformationFromImageHeaders":
            fields = positions
            continue
        match = re.match(r"^\s*(\w+):\s*(.*?)\s*$", line)
        if match and match.group(1) not in fields:
            fields[match.group(1)] = match.group(2)
    return main, positions


def protocol_centres(path, slices):
    text = open(path, "rb").read().decode("latin-1")
    block = text[text.index("### ASCCONV BEGIN"):text.index("### ASCCONV END")]

    def centre(k):
        values = []
        for axis in ("dSag", "dCor", "dTra"):
            match = re.search(r"sSliceArray\.asSlice\[%d\]\.sPosition\.%s\s*=\s*(\S+)" % (k, axis), block)
            values.append(float(match.group(1)) if match else 0.0)
        return np.array(values)

    return centre(0), centre(slices - 1)


def main():
    fmr, slices, mode, files = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    main_fields, pos = project_fields(fmr)
    problems = []

    def near(label, ours, reference):
        ours, reference = np.atleast_1d(np.asarray(ours, float)), np.atleast_1d(np.asarray(reference, float))
        if ours.shape != reference.shape or np.any(np.abs(ours - reference) > 1e-4 + 1e-5 * np.abs(reference)):
            problems.append("%s: project %s, header %s" % (label, ours.tolist(), reference.tolist()))

    def number(fields, key):
        return float(fields.get(key, "nan"))

    if mode == "none":
        near("PosInfosVerified", number(pos, "PosInfosVerified"), 0)
    else:
        ds = pydicom.dcmread(files[0])
        thickness, spacing = float(ds.SliceThickness), float(ds.SpacingBetweenSlices)
        pixel_y, pixel_x = (float(v) for v in ds.PixelSpacing)
        near("SliceThickness", number(main_fields, "SliceThickness"), thickness)
        near("SliceGap", number(main_fields, "SliceGap"), spacing - thickness)
        near("InplaneResolutionX", number(main_fields, "InplaneResolutionX"), pixel_x)
        near("InplaneResolutionY", number(main_fields, "InplaneResolutionY"), pixel_y)
        columns, rows = int(main_fields["ResolutionX"]), int(main_fields["ResolutionY"])
        if mode == "voxels":
            near("PosInfosVerified", number(pos, "PosInfosVerified"), 0)
        else:
            orientation = np.array([float(v) for v in ds.ImageOrientationPatient])
            row, column = orientation[:3], orientation[3:]
            if mode == "positions":
                last = pydicom.dcmread(files[1])
                near("header matrix", [int(ds.Columns), int(ds.Rows)], [columns, rows])
                half = row * columns * pixel_x / 2 + column * rows * pixel_y / 2
                first_centre = np.array([float(v) for v in ds.ImagePositionPatient]) + half
                last_centre = np.array([float(v) for v in last.ImagePositionPatient]) + half
                fov = [np.floor(rows * pixel_y + 0.5), np.floor(columns * pixel_x + 0.5)]
            else:
                first_centre, last_centre = protocol_centres(files[0], slices)
                fov = [rows * pixel_y, columns * pixel_x]
            near("PosInfosVerified", number(pos, "PosInfosVerified"), 1)
            near("Slice1Center", [number(pos, "Slice1Center" + a) for a in "XYZ"], first_centre)
            near("SliceNCenter", [number(pos, "SliceNCenter" + a) for a in "XYZ"], last_centre)
            near("RowDir", [number(pos, "RowDir" + a) for a in "XYZ"], row)
            near("ColDir", [number(pos, "ColDir" + a) for a in "XYZ"], column)
            near("NRows NCols", [number(pos, "NRows"), number(pos, "NCols")], [rows, columns])
            near("FoVRows FoVCols", [number(pos, "FoVRows"), number(pos, "FoVCols")], fov)
            near("position block thickness", number(pos, "SliceThickness"), thickness)
            near("GapThickness", number(pos, "GapThickness"), spacing - thickness)
    for problem in problems:
        print(problem)
    print("%s geometry: %d problems" % (mode, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
