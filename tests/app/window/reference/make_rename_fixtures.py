"""Writes small DICOM files for the renaming tests with pydicom.

Usage: make_rename_fixtures.py FOLDER SPEC...
Each SPEC is "file|patient|series|acquisition|instance|flags": an empty number leaves its element
out; flags may hold "late" (the instance number is written after the pixel data) and "big"
(explicit VR big endian)."""
import os
import struct
import sys

import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, generate_uid


def write(folder, spec):
    name, patient, series, acquisition, instance, flags = spec.split("|")
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    big = "big" in flags
    meta.TransferSyntaxUID = ExplicitVRBigEndian if big else ExplicitVRLittleEndian
    path = os.path.join(folder, name)
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian = not big
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    if patient:
        ds.PatientName = patient
    if series:
        ds.SeriesNumber = int(series)
    if acquisition:
        ds.AcquisitionNumber = int(acquisition)
    late = "late" in flags
    if instance and not late:
        ds.InstanceNumber = int(instance)
    ds.Rows = 2
    ds.Columns = 2
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.SamplesPerPixel = 1
    ds.PixelRepresentation = 0
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.PixelData = struct.pack((">" if big else "<") + "4H", 1, 2, 3, 4)
    ds.save_as(path, write_like_original=False)
    if late:
        # An element after the pixel data: pydicom keeps elements in tag order, so append one by hand.
        value = str(int(instance)).encode()
        if len(value) % 2:
            value += b" "
        fmt = ">HH2sH" if big else "<HH2sH"
        with open(path, "ab") as f:
            f.write(struct.pack(fmt, 0x0020, 0x0013, b"IS", len(value)) + value)


def main():
    folder = sys.argv[1]
    for spec in sys.argv[2:]:
        write(folder, spec)


if __name__ == "__main__":
    main()
