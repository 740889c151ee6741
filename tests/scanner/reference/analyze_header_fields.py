#!/usr/bin/python3
"""Prints every field of an ANALYZE 7.5 header as nibabel reads it, as one JSON object (numbers as
numbers or lists, texts as Latin-1 strings cut at their first NUL), plus "byteOrder"."""
import json
import sys

import nibabel as nib

with open(sys.argv[1], "rb") as f:
    header = nib.AnalyzeHeader.from_fileobj(f, check=False)
fields = {}
for name in header.keys():
    value = header[name]
    if value.dtype.kind == "S":
        fields[name] = bytes(value).split(b"\0")[0].decode("latin-1")
    elif value.shape:
        fields[name] = [v.item() for v in value]
    else:
        fields[name] = value.item()
fields["byteOrder"] = "BigEndian" if header.endianness == ">" else "LittleEndian"
print(json.dumps(fields))
