#!/usr/bin/python3
"""Scanner simulator: writes a run of DICOM files into a watch folder the way a scanner's export
does, at a given repetition time, from a phantom with known values.

Test tooling, not a part of the program. Runs under Debian's own Python (python3-pydicom,
python3-numpy); the transfer-syntax variants of the header command use dcmtk's dcmconv.

  scanner_sim.py run --out DIR --kind slices|mosaic [options]
      Writes the run. Single-slice runs name their files prefix-VVVV-IIII.dcm with the volume
      field counting volumes and the image field counting slices; mosaic runs keep the volume
      field and count volumes in the image field. --manifest writes, before any image file, a
      JSON file with the MD5 of every acquired volume (16-bit little-endian samples, slice by
      slice, row by row, columns fastest).
      --phantom task (default ramp) writes a run worth fitting instead of the ramp of known
      values: a seeded noise term on a smooth baseline, plus a task response in a block of voxels
      (see task_volume); --seed chooses the noise, --task-onsets the 0-based volumes at which the
      task blocks begin (default 20), and the response is sampled at --tr-ms (2000 when 0).
      --phantom head writes a run that looks like fMRI (see head_volume): a head with scalp, skull,
      CSF, grey and white matter, activation blobs of 1.5 to 3.5 % in task blocks of --task-volumes
      volumes (default 10) at --task-onsets, convolved with a haemodynamic response, Rician noise
      and a slow sub-millimetre, sub-degree head motion; --manifest then also holds "head": the
      tissue of every voxel, the blobs, the response and the motion.
      --protocol-times first (default, as in the scanner's own protocol text) puts alTR[0] and
      alTE[0] before the slice array of a mosaic's protocol text, last behind it.
      --bits-allocated 8 or 32 writes the phantom's values in samples of that size (files that
      Kestrion refuses); --icon adds an icon image sequence, with pixel data of its own, before
      the image.
      Faults (--fault, repeatable), each naming the acquired volume V and, for single slices,
      the slice S (0-based):
        two-halves:V:S:MS    the file is written in two halves MS milliseconds apart
        missing:V:S          the file never arrives
        truncated:V:S        the file stops half-way through its pixel data
        broken-header:V:S    the file's header is overwritten, pixel-data tag included
      Headerless kinds write the same phantom without DICOM:
        analyze   one ANALYZE 7.5 pair per volume, PREFIXnnnnn.hdr and PREFIXnnnnn.img (the number
                  five digits with zeros below 1000, plain from 1000 on, counting from
                  --first-image); the .img holds the slices, rows and columns in order. --drin-turn
                  1 stores every slice turned by 180 degrees, 2 with its rows reversed (the
                  scanner's view that the reader turns back); --big-endian writes header and samples
                  big-endian.
        rec, 2dseq one file, --file-name, that grows by one volume per TR, each volume's slices
                  last first, little-endian samples.
      Their faults: two-halves:V:0:MS, missing:V (that volume never arrives; a growing file stops
      before it), truncated:V (half of the volume's bytes, the growing file then stops).
      GE MRDC kinds write one DICOM file per slice named i<running>.MRDC.<image>:
        ge-x      slice s of volume v has the image number --first-image + N x v + s and the
                  running number --series + that image number (N = slices).
        hdxt      the k-th file of volume v has the running number --series + N x v + 1 + k; the
                  scanner acquires the slices in --hdxt-order (interleaved: 0, 2, 4, ..., 1, 3, ...)
                  and numbers each file's image by its slice position: N x v + 1 + its slice.
      Their faults name the volume and the slice position, as for single slices.
      Siemens IMA and GE kinds write the same phantom in those scanners' raw files:
        ima       one file per slice, PATIENT-STUDY-IMAGE.ima (--patient, --study, --first-image;
                  volume v slice s is (patient, study + v, image + v x slices + s)), each a
                  6144-byte header (8-byte numbers in the samples' byte order: slice thickness at
                  1544, distance factor at 4136, field-of-view height at 3744 and width at 3752)
                  and the slice; --big-endian writes header numbers and samples big-endian.
                  --ima-mosaic R writes one R x R mosaic per volume instead, (patient, study + v,
                  image + v), or (patient, study, image + v) with --fixed-run; a volume with more
                  slices than a mosaic holds continues in the file of image + v + --volumes.
        gei       GE I-files WATCH/SSS/I.NNN, the series folder from --series rising by 20 after
                  image 999, the images counting on from --first-image over the run's slices: a
                  7904-byte header (at 148 the big-endian offset H of the image header, from
                  --image-header-offset; big-endian floats at H + 26 thickness, H + 116 gap,
                  H + 34 field-of-view width, H + 38 height, H + 50 pixel width, H + 54 pixel
                  height) and one big-endian slice.
        gestanford one file per volume, P.Vnnn.img (P from the last 'P' of --p-header on, nnn
                  three digits from 001), the slices last first, big-endian samples; and the
                  P header text --p-header with FOV, slice thick, skip and pixel size.
      --inplane gei|gemr writes in-plane images of --inplane-columns x --inplane-rows (one per
      slice, from a phantom of their own) into --inplane-out before the run: I.001, I.002, ... as
      GE I-files, or S1I5.MR, S1I6.MR, ... (from --inplane-first) with a header of
      --mr-header-bytes; the manifest's "inplane" holds their MD5.
      Their faults name the file: V:S the slice file, V:0 and V:1 a volume's first and second
      mosaic, V:0 a Stanford volume; oversized:V:S adds a byte behind the samples; broken-header
      writes header values no scanner gives (not-a-number lengths, an image-header offset
      outside the header, a field of view that is a word).
  scanner_sim.py header --out DIR [--patient-name TEXT] [--pixel-spacing TEXT]
      Writes one image, base.dcm, with pydicom and converts it with dcmconv into
      le_explicit.dcm (+te), le_implicit.dcm (+ti) and be_explicit.dcm (+tb).
"""

import argparse
import concurrent.futures
import functools
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import time

import numpy as np

MR_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.4"
# The transfer syntaxes' UIDs, little-endian, implicit VR. pydicom is imported where a DICOM file is
# made: its import costs more than a whole run of the other kinds, and the tests start many.
SYNTAXES = {
    "le-explicit": ("1.2.840.10008.1.2.1", True, False),
    "le-implicit": ("1.2.840.10008.1.2", True, True),
    "be-explicit": ("1.2.840.10008.1.2.2", False, False),
}


def phantom_volume(volume, slices, rows, columns):
    """Known values below 4096 (12 bits, as a scanner stores them): never a pixel-data tag."""
    z, y, x = np.meshgrid(np.arange(slices), np.arange(rows), np.arange(columns), indexing="ij")
    values = (200 + 5 * x + 11 * y + 37 * z + 101 * volume + (x * y) % 17) % 4000
    return values.astype(np.uint16)


# The longest hold of --hold-after: below the 20 s the demo's settings wait for a late volume.
HOLD_LIMIT_S = 15.0
TASK_BLOCK_VOLUMES = 10
TASK_AMPLITUDE = 60.0
TASK_NOISE_SD = 8.0


def task_response(volumes, onsets, tr_ms, block_volumes=TASK_BLOCK_VOLUMES):
    """Boxcars of block_volumes volumes at the onsets (0-based volumes), convolved with a gamma
    variate that peaks 5 s after its onset, sampled at the TR and scaled to a plateau of 1."""
    boxcar = np.zeros(volumes)
    for onset in onsets:
        boxcar[onset:onset + block_volumes] = 1.0
    t = np.arange(0.0, 30.0, tr_ms / 1000.0)
    kernel = (t / 5.0) ** 5 * np.exp(5.0 - t)
    return np.convolve(boxcar, kernel / kernel.sum())[:volumes]


def task_volume(volume, slices, rows, columns, seed, response):
    """Volume `volume` of the task phantom, 12-bit values: a baseline of 600 with a smooth bump of
    1000, an ellipsoid of three different widths (so that every rigid motion would change the
    image: structure that motion correction can hold on to), Gaussian noise (sd TASK_NOISE_SD,
    drawn from the seed and the volume number, so that a shorter run holds the same first volumes),
    and TASK_AMPLITUDE x the task response in the voxels of the middle half of the columns and rows
    and of every slice but the first and the last.

    The bump and the block share the volume's centre. A least-squares motion fit reads a response
    that brightens one flank of the bump more than the other as a shift: with the bump off the
    centre, a still phantom was moved by up to a third of a voxel in step with the task, and the
    resampled bump flank showed activation well outside the block. Centred, the pulls of the two
    flanks cancel and the fit keeps the phantom still."""
    z, y, x = np.meshgrid(np.arange(slices), np.arange(rows), np.arange(columns), indexing="ij")
    distance = (((x - 0.5 * (columns - 1)) / (columns / 3)) ** 2 + ((y - 0.5 * (rows - 1)) / (rows / 5)) ** 2 +
                ((z - 0.5 * (slices - 1)) / (slices / 4)) ** 2)
    values = 600.0 + 1000.0 * np.exp(-distance / 2)
    values += np.random.default_rng([seed, volume]).normal(0.0, TASK_NOISE_SD, values.shape)
    block = ((x >= columns // 4) & (x < columns - columns // 4) & (y >= rows // 4) & (y < rows - rows // 4) &
             (z >= 1) & (z < slices - 1))
    values += np.where(block, TASK_AMPLITUDE * response[volume], 0.0)
    return np.clip(np.rint(values), 0, 4095).astype(np.uint16)


# The head phantom. Tissues of a T2*-weighted EPI: CSF brightest, grey matter above white matter,
# the scalp's fat moderately bright, the skull dark, air only noise.
AIR, SCALP, SKULL, CSF, GREY, WHITE = range(6)
TISSUE_VALUES = {AIR: 0.0, SCALP: 650.0, SKULL: 120.0, CSF: 1500.0, GREY: 1050.0, WHITE: 780.0}
HEAD_NOISE_SD = 18.0  # Rician; a temporal SNR of about 55 in grey matter, as at 3 T with 3 mm voxels
# Blobs in the cortical ribbon: angle in the slice (degrees), distance from the centre as a part of
# the head's radius, height in the slab as a part of its half-height, peak signal change in percent.
HEAD_BLOBS = ((150.0, 0.76, 0.0, 3.5), (35.0, 0.76, 0.3, 2.5), (235.0, 0.7, -0.3, 1.5))
BLOB_SD_MM = (4.0, 4.0, 4.0)
# The slow drift of the head over the run (mm along x, y, z; degrees about x, y, z), reached at the
# last volume, and the volume-to-volume jitter around it.
MOTION_DRIFT = (0.3, -0.25, 0.15, 0.2, -0.1, 0.15)
MOTION_JITTER = (0.02, 0.02, 0.02, 0.02, 0.02, 0.02)


def canonical_response(volumes, onsets, tr_ms, block_volumes):
    """Boxcars of block_volumes volumes at the onsets convolved with a double-gamma haemodynamic
    response (peak near 5 s, undershoot near 15 s at a sixth of the peak), sampled at the TR and
    scaled to a plateau of 1."""
    boxcar = np.zeros(volumes)
    for onset in onsets:
        boxcar[onset:onset + block_volumes] = 1.0
    t = np.arange(0.0, 32.0, tr_ms / 1000.0)
    kernel = t ** 5 * np.exp(-t) / 120.0 - t ** 15 * np.exp(-t) / (6.0 * 1.307674368e12)
    return np.convolve(boxcar, kernel / kernel.sum())[:volumes]


class HeadGeometry:
    """The head in millimetres about the grid's centre: an ellipsoid filling the slices' field of
    view, cut by the slab of slices through its middle; a folded border between grey and white
    matter, two ventricles and the fissure between the hemispheres."""

    def __init__(self, columns, rows, slices, spacing):
        self.shape = (slices, rows, columns)
        self.spacing = spacing  # mm along x, y, z
        self.axes = (0.44 * columns * spacing[0], 0.47 * rows * spacing[1], 0.8 * slices * spacing[2])

    @functools.lru_cache(maxsize=2)
    def voxel_centres(self, offsets=(0.0,)):
        """Millimetre coordinates of the voxel centres (z, y, x order of the grid), each shifted by
        every combination of the offsets (parts of a voxel): the last axis runs over the shifts."""
        slices, rows, columns = self.shape
        z, y, x = np.meshgrid(np.arange(slices), np.arange(rows), np.arange(columns), indexing="ij")
        points = []
        for oz in offsets:
            for oy in offsets:
                for ox in offsets:
                    points.append(((x + ox - 0.5 * (columns - 1)) * self.spacing[0],
                                   (y + oy - 0.5 * (rows - 1)) * self.spacing[1],
                                   (z + oz - 0.5 * (slices - 1)) * self.spacing[2]))
        return [np.stack([p[i] for p in points], axis=-1) for i in range(3)]

    def shape_at(self, x, y, z):
        """At head coordinates (mm): the distance from the centre as a part of the head's radius,
        the part at which white matter begins (folded), the ventricles' elliptic distances (1 on
        their border) and the distance from the midline plane in mm."""
        ax, ay, az = self.axes
        r = np.sqrt((x / ax) ** 2 + (y / ay) ** 2 + (z / az) ** 2)
        folds = 0.66 + 0.05 * np.sin(7.0 * np.arctan2(y, x) + 0.25 * z / self.spacing[2])
        ventricles = [np.sqrt(((x - side * 0.12 * ax) / (0.07 * ax)) ** 2 + ((y + 0.05 * ay) / (0.25 * ay)) ** 2 +
                              (z / (0.6 * az)) ** 2) for side in (-1.0, 1.0)]
        return r, folds, ventricles, np.abs(x)

    def tissue(self, x, y, z):
        """The tissue at head coordinates (mm)."""
        r, folds, ventricles, midline = self.shape_at(x, y, z)
        label = np.full(r.shape, AIR, dtype=np.int8)
        label[r <= 1.0] = SCALP
        label[r <= 0.94] = SKULL
        label[r <= 0.87] = CSF
        label[r <= 0.84] = GREY
        label[r <= folds] = WHITE
        for d in ventricles:
            label[d <= 1.0] = CSF
        label[(midline < 0.35 * self.spacing[0]) & (np.abs(y) > 0.4 * self.axes[1]) & (r <= 0.84)] = CSF
        return label

    def intensity(self, x, y, z):
        """The tissues' signal at head coordinates (mm) and the part of it that is brain, with
        borders that change smoothly over about a millimetre: a hard border that a sub-millimetre
        motion carries across a sampling point would step the signal there, as no head does."""
        r, folds, ventricles, midline = self.shape_at(x, y, z)
        width = 0.5 / np.mean(self.axes)  # half a millimetre in parts of the radius

        def inside(distance, scale=width):
            return 0.5 * (1.0 + np.tanh(distance / scale))

        v = TISSUE_VALUES
        value = (v[SCALP] * inside(1.0 - r) + (v[SKULL] - v[SCALP]) * inside(0.94 - r) +
                 (v[CSF] - v[SKULL]) * inside(0.87 - r) + (v[GREY] - v[CSF]) * inside(0.84 - r) +
                 (v[WHITE] - v[GREY]) * inside(folds - r))
        brain = inside(0.84 - r)
        for d in ventricles:
            ventricle = inside(1.0 - d, 0.1)
            value = value * (1.0 - ventricle) + v[CSF] * ventricle
            brain *= 1.0 - ventricle
        fissure = (inside(0.35 * self.spacing[0] - midline, 0.5) * inside(np.abs(y) - 0.4 * self.axes[1], 0.5) *
                   inside(0.84 - r))
        value = value * (1.0 - fissure) + v[CSF] * fissure
        return value, brain * (1.0 - fissure)

    def blob_centres(self):
        """The blobs' centres in mm, each on the voxel centre nearest to where it is placed."""
        centres = []
        for angle, radius, height, _ in HEAD_BLOBS:
            point = (radius * self.axes[0] * np.cos(np.radians(angle)),
                     -radius * self.axes[1] * np.sin(np.radians(angle)),
                     height * 0.5 * self.shape[0] * self.spacing[2])
            centres.append(tuple(self.snap(point[i], i) for i in range(3)))
        return centres

    def snap(self, value, axis):
        count = self.shape[2 - axis]
        index = np.clip(np.rint(value / self.spacing[axis] + 0.5 * (count - 1)), 0, count - 1)
        return (index - 0.5 * (count - 1)) * self.spacing[axis]

    def voxel_of(self, point):
        return [int(round(point[i] / self.spacing[i] + 0.5 * (self.shape[2 - i] - 1))) for i in range(3)]


def head_motion(volumes, seed):
    """Per volume: translations (mm) and rotations (degrees) about x, y and z, a drift that grows
    steadily to MOTION_DRIFT at the last volume with a small seeded jitter on it; volume 0 is still.
    The drift is linear, as the model's drift predictor is: the changes it brings at the edges of
    the head, which motion correction does not remove entirely, show in no map."""
    rng = np.random.default_rng([seed, 7919])
    part = np.arange(volumes) / max(volumes - 1, 1)
    drift = np.outer(part, MOTION_DRIFT)
    jitter = rng.normal(0.0, 1.0, (volumes, 6)) * np.asarray(MOTION_JITTER)
    jitter[0] = 0.0
    return drift + jitter


def rotation(degrees):
    rx, ry, rz = np.radians(degrees)
    cx, sx, cy, sy, cz, sz = np.cos(rx), np.sin(rx), np.cos(ry), np.sin(ry), np.cos(rz), np.sin(rz)
    about_x = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    about_y = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    about_z = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return about_z @ about_y @ about_x


def head_volume(volume, geometry, seed, response, motion):
    """Volume `volume` of the head phantom, 12-bit values. Each voxel averages the tissues' signal at
    2 x 2 x 2 points (partial volumes) of the head moved by the volume's motion; the blobs raise the brain's signal by their percentage times the
    response, with a Gaussian fall-off; a receive-coil shading brightens the back of the head; the
    magnitude of the signal with complex Gaussian noise (drawn from the seed and the volume number)
    gives Rician noise."""
    x, y, z = geometry.voxel_centres((-0.25, 0.25))
    turn = rotation(motion[volume][3:])
    # Scanner to head coordinates: the inverse of turning by `turn` and then moving.
    dx, dy, dz = x - motion[volume][0], y - motion[volume][1], z - motion[volume][2]
    hx, hy, hz = (dx * turn[0, j] + dy * turn[1, j] + dz * turn[2, j] for j in range(3))
    values, brain = geometry.intensity(hx, hy, hz)
    change = np.zeros(values.shape)
    for (cx, cy, cz), (_, _, _, percent) in zip(geometry.blob_centres(), HEAD_BLOBS):
        d2 = ((hx - cx) / BLOB_SD_MM[0]) ** 2 + ((hy - cy) / BLOB_SD_MM[1]) ** 2 + ((hz - cz) / BLOB_SD_MM[2]) ** 2
        change += percent / 100.0 * np.exp(-0.5 * d2)
    values *= 1.0 + brain * change * response[volume]
    values = values.mean(axis=-1) * (1.0 + 0.06 * y[..., 0] / geometry.axes[1])
    noise = np.random.default_rng([seed, volume, 2]).normal(0.0, HEAD_NOISE_SD, (2,) + values.shape)
    values = np.hypot(values + noise[0], noise[1])
    return np.clip(np.rint(values), 0, 4095).astype(np.uint16)


class LazyVolumes:
    """The volumes of a run, each made when it is first needed: a run without a manifest starts
    writing at once instead of after making all its volumes. The next volumes are made meanwhile,
    while the writer waits for the TR, so that making them does not stretch the TR: one ahead in a
    thread, or with workers > 1 as many ahead in as many processes (a head of a real run's size takes
    longer to make than one TR of the demo). make must then be picklable (a module function or a
    functools.partial of one)."""

    def __init__(self, count, make, workers=1):
        self.count, self.make, self.made, self.ahead = count, make, {}, max(workers, 1)
        self.worker = (concurrent.futures.ProcessPoolExecutor(max_workers=workers) if workers > 1 else
                       concurrent.futures.ThreadPoolExecutor(max_workers=1))

    def __len__(self):
        return self.count

    def __getitem__(self, index):
        if not 0 <= index < self.count:
            raise IndexError(index)
        if index not in self.made:
            self.made[index] = self.worker.submit(self.make, index)
        for following in range(index + 1, min(index + 1 + self.ahead, self.count)):
            if following not in self.made:
                self.made[following] = self.worker.submit(self.make, following)
        return self.made[index].result()


def head_truth(geometry, response, motion):
    """What the head run holds, for the manifest: the tissue at every voxel centre of the still
    head (z, y, x order, one digit each: 0 air, 1 scalp, 2 skull, 3 CSF, 4 grey, 5 white matter),
    the blobs' voxels and peak changes, the response and the motion."""
    x, y, z = geometry.voxel_centres()
    label = geometry.tissue(x[..., 0], y[..., 0], z[..., 0])
    return {"tissues": "".join(str(v) for v in label.ravel()),
            "blobs": [{"voxel": geometry.voxel_of(c), "percent": b[3]}
                      for c, b in zip(geometry.blob_centres(), HEAD_BLOBS)],
            "response": [float(r) for r in response],
            "motion": [[float(v) for v in m] for m in motion],
            "noise_sd": HEAD_NOISE_SD}


def volume_md5(volume):
    return hashlib.md5(volume.astype("<u2").tobytes()).hexdigest()


def siemens_protocol(args):
    lines = ["### ASCCONV BEGIN ###", "ulVersion = 0x14b44b6",
             'tSequenceFileName = "%SiemensSeq%\\ep2d_bold"']
    times = ["alTR[0] = %d" % args.tr_us, "alTE[0] = 30000"]
    if args.protocol_times == "first":
        lines += times
    for k in range(args.slices):
        lines.append("sSliceArray.asSlice[%d].sPosition.dSag = %s" % (k, args.position_sag))
        lines.append("sSliceArray.asSlice[%d].sPosition.dCor = %s" % (k, args.position_cor))
        lines.append("sSliceArray.asSlice[%d].sPosition.dTra = %g" % (k, args.position_tra + k * 3.5))
        lines.append("sSliceArray.asSlice[%d].sNormal.dTra = 1" % k)
        lines.append("sSliceArray.asSlice[%d].dThickness = 3" % k)
    lines += ["sSliceArray.lSize = %d" % args.slices, "sSliceArray.ucMode = %s" % args.slice_order]
    if args.protocol_times == "last":
        lines += times
    lines += ["### ASCCONV END ###"]
    # The text sits in a binary private element, as in the scanner's files.
    return b"SV10\x04\x03\x02\x01" + ("\n".join(lines) + "\n").encode("latin-1") + b"\0" * 4


def image_dataset(args, pixels, syntax, instance, position, mosaic):
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import UID, generate_uid

    uid, little, implicit = SYNTAXES[syntax]
    uid = UID(uid)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = MR_IMAGE_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = uid
    meta.ImplementationClassUID = generate_uid()
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = little
    ds.is_implicit_VR = implicit
    ds.ImageType = ["ORIGINAL", "PRIMARY", "M", "MOSAIC" if mosaic else "ND"]
    ds.SOPClassUID = MR_IMAGE_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    ds.Manufacturer = "SIEMENS"
    ds.InstitutionName = "Kestrion Test Site"
    ds.StudyDescription = "scanner simulator"
    ds.SeriesDescription = "ep2d_bold"
    ds.ManufacturerModelName = "Phantom 3T"
    ds.PatientName = args.patient_name
    ds.SliceThickness = "3"
    ds.RepetitionTime = "2000"
    ds.MagneticFieldStrength = "3"
    ds.SpacingBetweenSlices = "3.5"
    ds.PatientPosition = "HFS"
    ds.SeriesNumber = "5"
    ds.AcquisitionNumber = str(instance)
    ds.InstanceNumber = str(instance)
    ds.ImagePositionPatient = position
    ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    ds.NumberOfTemporalPositions = str(args.volumes)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = pixels.shape[0]
    ds.Columns = pixels.shape[1]
    ds.PixelSpacing = args.pixel_spacing.split("\\")
    bits = args.bits_allocated
    ds.BitsAllocated = bits
    ds.BitsStored = 12 if bits > 8 else 8
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    if mosaic:
        ds.add_new(0x00290010, "LO", "SIEMENS CSA HEADER")
        ds.add_new(0x00291020, "OB", siemens_protocol(args))
    if args.icon:
        ds.IconImageSequence = [icon_image(pixels)]
    order = "<" if little else ">"
    sample = {8: "u1", 16: "u2", 32: "u4"}[bits]
    samples = (pixels % 256) if bits == 8 else pixels
    ds.add_new(0x7FE00010, "OB" if bits == 8 else "OW", samples.astype(order + sample).tobytes())
    return ds


def icon_image(pixels):
    """A small 8-bit picture of the image, as scanners put before it."""
    from pydicom.dataset import Dataset

    icon = Dataset()
    small = (pixels[::4, ::4] // 16).astype(np.uint8)
    icon.SamplesPerPixel = 1
    icon.PhotometricInterpretation = "MONOCHROME2"
    icon.Rows, icon.Columns = small.shape
    icon.BitsAllocated = 8
    icon.BitsStored = 8
    icon.HighBit = 7
    icon.PixelRepresentation = 0
    icon.add_new(0x7FE00010, "OB", small.tobytes() + b"\0" * (small.size % 2))
    return icon


def encode(ds):
    buffer = io.BytesIO()
    ds.save_as(buffer, write_like_original=False)
    return buffer.getvalue()


def pixel_offset(data):
    """Offset of the pixel data's value: behind the last pixel-data tag of the encoded file."""
    for tag in (b"\xe0\x7f\x10\x00", b"\x7f\xe0\x00\x10"):
        at = data.rfind(tag)
        if at >= 0:
            return at + (12 if data[at + 4:at + 6] in (b"OW", b"OB") else 8)
    raise ValueError("no pixel data tag")


def write_file(path, data, fault):
    if fault and fault[0] == "missing":
        return
    if fault and fault[0] == "truncated":
        offset = pixel_offset(data)
        data = data[:offset + (len(data) - offset) // 2]
    if fault and fault[0] == "broken-header":
        offset = pixel_offset(data)
        data = data[:132] + b"\xff" * (offset - 132) + data[offset:]
    write_out(path, "wb", data, fault)


def write_out(path, mode, data, fault):
    """Writes the data at once, or in two halves that the fault's milliseconds lie between."""
    with open(path, mode) as out:
        if fault and fault[0] == "two-halves":
            half = len(data) // 2
            out.write(data[:half])
            out.flush()
            os.fsync(out.fileno())
            time.sleep(fault[1] / 1000.0)
            out.write(data[half:])
        else:
            out.write(data)


def padded(number, width):
    return str(number) if width < 0 else str(number).zfill(width)


def file_name(args, volume_field, image_field):
    return "%s%s%s%s%s.%s" % (args.prefix, args.delimiter, padded(volume_field, args.width), args.delimiter,
                              padded(image_field, args.width), args.extension)


def parse_faults(texts):
    faults = {}
    for text in texts:
        parts = text.split(":")
        kind = parts[0]
        if kind not in ("two-halves", "missing", "truncated", "broken-header", "oversized"):
            raise SystemExit("unknown fault: " + text)
        volume = int(parts[1])
        slice_index = int(parts[2]) if len(parts) > 2 else 0
        delay = int(parts[3]) if len(parts) > 3 else 0
        faults[(volume, slice_index)] = (kind, delay)
    return faults


ANALYZE_DTYPE_INT16 = 4


def analyze_header(args):
    """The 348-byte ANALYZE 7.5 header of one volume: header key (40 bytes), image dimension (108)
    and data history (200), packed field by field."""
    order = ">" if args.big_endian else "<"
    key = struct.pack(order + "i10s18sihcc", 348, b"", b"kestrion sim", 16384, 0, b"r", b"\0")
    dim = [4, args.columns, args.rows, args.slices, 1, 0, 0, 0]
    pixdim = [0.0, 3.0, 3.0, 3.5, 2.0, 0.0, 0.0, 0.0]
    image = struct.pack(order + "8h4s8shhhh8f8f2i", *dim, b"mm", b"", 0, ANALYZE_DTYPE_INT16, 16, 0, *pixdim,
                        0.0, 0.0, 0.0, 0.0, 4095.0, 0.0, 0.0, 0.0, 4095, 0)
    history = struct.pack(order + "80s24sc10s10s10s10s10s10s3s8i", b"scanner simulator phantom", b"", b"\0",
                          b"kestrion", b"", b"", b"", b"", b"", b"", 0, 0, 0, 0, 7, 0, 0, -3)
    data = key + image + history
    assert len(data) == 348
    return data


def analyze_name(prefix, number):
    return prefix + (str(number).zfill(5) if 0 <= number < 1000 else str(number))


def write_headerless(args, volumes, faults):
    """The headerless kinds: ANALYZE pairs, or the growing REC / 2dseq file."""
    order = ">" if args.big_endian else "<"
    if args.kind == "analyze":
        for v, volume in enumerate(volumes):
            stored = volume
            if args.drin_turn == 1:
                stored = volume[:, ::-1, ::-1]
            elif args.drin_turn == 2:
                stored = volume[:, ::-1, :]
            base = os.path.join(args.out, analyze_name(args.prefix, args.first_image + v))
            fault = faults.get((v, 0))
            if not (fault and fault[0] == "missing"):
                with open(base + ".hdr", "wb") as out:
                    out.write(analyze_header(args))
            write_raw(base + ".img", "wb", stored.astype(order + "u2").tobytes(), fault)
            if fault and fault[0] in ("missing", "truncated"):
                continue
            pause(args, v, len(volumes))
        return
    path = os.path.join(args.out, args.file_name)
    open(path, "wb").close()
    for v, volume in enumerate(volumes):
        fault = faults.get((v, 0))
        write_raw(path, "ab", volume[::-1].astype("<u2").tobytes(), fault)
        if fault and fault[0] in ("missing", "truncated"):
            return
        pause(args, v, len(volumes))


def write_raw(path, mode, data, fault):
    if fault and fault[0] == "missing":
        return
    if fault and fault[0] == "truncated":
        data = data[:len(data) // 2]
    write_out(path, mode, data, fault)


def slice_acquisition_order(slices, order):
    if order == "interleaved":
        return list(range(0, slices, 2)) + list(range(1, slices, 2))
    return list(range(slices))


def write_mrdc(args, volumes, faults):
    """The GE MRDC kinds: one DICOM file per slice, in acquisition order."""
    n = args.slices
    order = slice_acquisition_order(n, args.hdxt_order) if args.kind == "hdxt" else list(range(n))
    for v, volume in enumerate(volumes):
        for k, s in enumerate(order):
            position = ["-96", "-110", "%g" % (-40 + 3.5 * s)]
            if args.kind == "hdxt":
                running, image = args.series + n * v + 1 + k, n * v + 1 + s
            else:
                image = args.first_image + n * v + s
                running = args.series + image
            ds = image_dataset(args, volume[s], args.syntax, image, position, False)
            ds.Manufacturer = "GE MEDICAL SYSTEMS"
            ds.ManufacturerModelName = "Signa HDxt" if args.kind == "hdxt" else "Signa Excite"
            name = "i%d.MRDC.%d" % (running, image)
            write_file(os.path.join(args.out, name), encode(ds), faults.get((v, s)))
        pause(args, v, len(volumes))
def ima_header(args, order, broken):
    """The 6144-byte header of a Siemens IMA file: the calibration numbers at their places."""
    header = bytearray(b"SIEMENS MAGNETOM phantom".ljust(siemens_header_bytes(), b"\0"))
    values = {1544: args.slice_thickness, 4136: args.distance_factor, 3744: fov_rows(args), 3752: fov_cols(args)}
    for offset, value in values.items():
        struct.pack_into(order + "d", header, offset, float("nan") if broken else value)
    return bytes(header)


def siemens_header_bytes():
    return 6144


def fov_rows(args):
    return args.fov_rows if args.fov_rows > 0 else 3.25 * args.rows


def fov_cols(args):
    return args.fov_cols if args.fov_cols > 0 else 3.5 * args.columns


GE_HEADER_BYTES = 7904


def gei_header(args, columns, rows, broken):
    """The 7904-byte header of a GE I-file."""
    header = bytearray(b"IMGF".ljust(GE_HEADER_BYTES, b"\0"))
    at = args.image_header_offset
    struct.pack_into(">i", header, 148, -1 if broken else at)
    width, height = fov_cols(args), fov_rows(args)
    for offset, value in ((26, args.slice_thickness), (116, args.slice_gap), (34, width), (38, height),
                          (50, width / columns), (54, height / rows)):
        struct.pack_into(">f", header, at + offset, value)
    return bytes(header)


def headered_file(path, header, samples, fault):
    """A file of header and samples with the fault's changes; truncated stops half-way through the
    samples."""
    if fault and fault[0] == "truncated":
        samples = samples[:len(samples) // 2]
    if fault and fault[0] == "oversized":
        samples = samples + b"\0"
    write_raw(path, "wb", header + samples, fault if fault and fault[0] != "truncated" else None)


def pause(args, v, volumes):
    """The scanner's pace after volume v. With --hold-after N the run also stops after its N-th volume
    until --resume-file exists (a session that drives the program creates it once its windows are
    open), at most HOLD_LIMIT_S: the program's time-out for a late volume must not end the run."""
    if args.hold_after and v + 1 == args.hold_after:
        deadline = time.monotonic() + HOLD_LIMIT_S
        while not os.path.exists(args.resume_file) and time.monotonic() < deadline:
            time.sleep(0.05)
    if args.tr_ms > 0 and v + 1 < volumes:
        time.sleep(args.tr_ms / 1000.0)


def write_ima(args, volumes, faults):
    order = ">" if args.big_endian else "<"
    for v, volume in enumerate(volumes):
        if args.ima_mosaic:
            r = args.ima_mosaic
            per_row = r // args.columns
            per_mosaic = per_row * per_row
            study = args.study if args.fixed_run else args.study + v
            files = [(args.first_image + v, volume[:per_mosaic])]
            if args.slices > per_mosaic:
                files.append((args.first_image + v + len(volumes), volume[per_mosaic:2 * per_mosaic]))
            for index, (image, tiles) in enumerate(files):
                mosaic = np.zeros((r, r), dtype=np.uint16)
                for t, tile in enumerate(tiles):
                    row, column = divmod(t, per_row)
                    mosaic[row * args.rows:(row + 1) * args.rows, column * args.columns:(column + 1) * args.columns] = tile
                fault = faults.get((v, index))
                name = "%d-%d-%d.ima" % (args.patient, study, image)
                headered_file(os.path.join(args.out, name), ima_header(args, order, bool(fault and fault[0] == "broken-header")),
                              mosaic.astype(order + "u2").tobytes(), fault)
        else:
            for s_index in range(args.slices):
                fault = faults.get((v, s_index))
                name = "%d-%d-%d.ima" % (args.patient, args.study + v, args.first_image + v * args.slices + s_index)
                headered_file(os.path.join(args.out, name),
                              ima_header(args, order, bool(fault and fault[0] == "broken-header")),
                              volume[s_index].astype(order + "u2").tobytes(), fault)
        pause(args, v, len(volumes))


def gei_path(folder, series, image):
    return os.path.join(folder, "%03d" % series, "I.%03d" % image)


def write_gei(args, volumes, faults):
    series, image = args.series, args.first_image - 1
    for v, volume in enumerate(volumes):
        for s_index in range(args.slices):
            image += 1
            if image > 999:
                series, image = series + 20, 1
            path = gei_path(args.out, series, image)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            fault = faults.get((v, s_index))
            headered_file(path, gei_header(args, args.columns, args.rows, bool(fault and fault[0] == "broken-header")),
                          volume[s_index].astype(">u2").tobytes(), fault)
        pause(args, v, len(volumes))


def write_gestanford(args, volumes, faults):
    header_name = os.path.basename(args.p_header)
    prefix = header_name[header_name.rfind("P"):]
    broken = any(f[0] == "broken-header" for f in faults.values())
    text = ("GE P-file header of the simulated run\n"
            "patient = phantom\nFOV = %s\nslice thick = %g\nskip = %g\npixel size = %g\nmatrix = %d x %d\n"
            % ("wide" if broken else "%g" % fov_cols(args), args.slice_thickness, args.slice_gap,
               fov_cols(args) / args.columns, args.columns, args.rows))
    with open(os.path.join(args.out, args.p_header), "w") as out:
        out.write(text)
    for v, volume in enumerate(volumes):
        fault = faults.get((v, 0))
        path = os.path.join(args.out, "%s.V%03d.img" % (prefix, v + 1))
        headered_file(path, b"", volume[::-1].astype(">u2").tobytes(), fault)
        pause(args, v, len(volumes))


def write_inplanes(args):
    """The in-plane anatomy, written before the run: its MD5 (slices in order, little-endian)."""
    images = phantom_volume(7, args.slices, args.inplane_rows, args.inplane_columns)
    os.makedirs(args.inplane_out, exist_ok=True)
    for s_index in range(args.slices):
        samples = images[s_index].astype(">u2").tobytes()
        if args.inplane == "gei":
            path = os.path.join(args.inplane_out, "I.%03d" % (s_index + 1))
            header = gei_header(args, args.inplane_columns, args.inplane_rows, False)
        else:
            path = os.path.join(args.inplane_out, "S1I%d.MR" % (args.inplane_first + s_index))
            header = b"GEMR".ljust(args.mr_header_bytes, b"\0")
        with open(path, "wb") as out:
            out.write(header + samples)
    return volume_md5(images)


def run(args):
    os.makedirs(args.out, exist_ok=True)
    mosaic = args.kind == "mosaic"
    faults = parse_faults(args.fault)
    truth = None
    onsets = [int(v) for v in args.task_onsets.split(",") if v]
    if args.phantom == "task":
        response = task_response(args.volumes, onsets, args.tr_ms if args.tr_ms > 0 else 2000)
        volumes = [task_volume(v, args.slices, args.rows, args.columns, args.seed, response)
                   for v in range(args.volumes)]
    elif args.phantom == "head":
        response = canonical_response(args.volumes, onsets, args.tr_ms if args.tr_ms > 0 else 2000,
                                      args.task_volumes)
        spacing = [float(v) for v in args.pixel_spacing.split("\\")]
        geometry = HeadGeometry(args.columns, args.rows, args.slices, (spacing[1], spacing[0], 3.5))
        motion = head_motion(args.volumes, args.seed)
        # About 0.2 s a volume per 10 000 voxels on one core: more than one worker for larger heads.
        workers = min(max(args.columns * args.rows * args.slices // 20000, 1), 4, os.cpu_count() or 1)
        volumes = LazyVolumes(args.volumes, functools.partial(head_volume, geometry=geometry, seed=args.seed,
                                                              response=response, motion=motion), workers)
        truth = head_truth(geometry, response, motion)
    else:
        volumes = [phantom_volume(v, args.slices, args.rows, args.columns) for v in range(args.volumes)]
    manifest = {"volumes": [volume_md5(v) for v in volumes]} if args.manifest else {}
    if truth:
        manifest["head"] = truth
    if args.inplane:
        manifest["inplane"] = write_inplanes(args)
    if args.manifest:
        with open(args.manifest, "w") as out:
            json.dump(manifest, out)
    if args.kind in ("analyze", "rec", "2dseq"):
        write_headerless(args, volumes, faults)
        return
    if args.kind in ("ge-x", "hdxt"):
        write_mrdc(args, volumes, faults)
        return
    writers = {"ima": write_ima, "gei": write_gei, "gestanford": write_gestanford}
    if args.kind in writers:
        writers[args.kind](args, volumes, faults)
        return
    tiles_per_row = args.mosaic_columns // args.columns if mosaic else 0
    for v, volume in enumerate(volumes):
        if mosaic:
            image = np.zeros((args.mosaic_rows, args.mosaic_columns), dtype=np.uint16)
            for t in range(args.slices):
                r, c = divmod(t, tiles_per_row)
                image[r * args.rows:(r + 1) * args.rows, c * args.columns:(c + 1) * args.columns] = volume[t]
            ds = image_dataset(args, image, args.syntax, v + 1, ["-100", "-120", "-40"], True)
            name = file_name(args, args.first_volume, args.first_image + v)
            write_file(os.path.join(args.out, name), encode(ds), faults.get((v, 0)))
        else:
            for s in range(args.slices):
                position = ["-96", "-110", "%g" % (-40 + 3.5 * s)]
                ds = image_dataset(args, volume[s], args.syntax, v * args.slices + s + 1, position, False)
                name = file_name(args, args.first_volume + v, args.first_image + s)
                write_file(os.path.join(args.out, name), encode(ds), faults.get((v, s)))
        pause(args, v, len(volumes))


def header(args):
    os.makedirs(args.out, exist_ok=True)
    args.volumes = 1
    pixels = phantom_volume(0, 1, args.rows, args.columns)[0]
    ds = image_dataset(args, pixels, "le-explicit", 7, ["-96.5", "-110.25", "-40"], False)
    base = os.path.join(args.out, "base.dcm")
    with open(base, "wb") as out:
        out.write(encode(ds))
    for option, name in (("+te", "le_explicit.dcm"), ("+ti", "le_implicit.dcm"), ("+tb", "be_explicit.dcm")):
        subprocess.run(["dcmconv", option, base, os.path.join(args.out, name)], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("run", "header"))
    parser.add_argument("--out", required=True)
    parser.add_argument("--kind", choices=("slices", "mosaic", "analyze", "rec", "2dseq", "ima", "gei", "gestanford",
                                           "ge-x", "hdxt"), default="slices")
    parser.add_argument("--columns", type=int, default=64)
    parser.add_argument("--rows", type=int, default=64)
    parser.add_argument("--slices", type=int, default=30)
    parser.add_argument("--volumes", type=int, default=4)
    parser.add_argument("--mosaic-columns", type=int, default=384)
    parser.add_argument("--mosaic-rows", type=int, default=384)
    parser.add_argument("--syntax", choices=sorted(SYNTAXES), default="le-explicit")
    parser.add_argument("--prefix", default="run")
    parser.add_argument("--delimiter", default="-")
    parser.add_argument("--width", type=int, default=4)
    parser.add_argument("--first-volume", type=int, default=1)
    parser.add_argument("--first-image", type=int, default=1)
    parser.add_argument("--extension", default="dcm")
    parser.add_argument("--tr-ms", type=int, default=0)
    parser.add_argument("--hold-after", type=int, default=0, help="volumes written before waiting for --resume-file")
    parser.add_argument("--resume-file", help="the file whose existence ends the hold of --hold-after")
    parser.add_argument("--tr-us", type=int, default=2000000, help="alTR[0] of the protocol text")
    parser.add_argument("--slice-order", default="0x4", help="sSliceArray.ucMode of the protocol text")
    parser.add_argument("--protocol-times", choices=("first", "last"), default="first",
                        help="alTR[0] and alTE[0] before or behind the slice array")
    parser.add_argument("--bits-allocated", type=int, choices=(8, 16, 32), default=16)
    parser.add_argument("--icon", action="store_true", help="an icon image sequence before the image")
    parser.add_argument("--position-sag", default="-1.5")
    parser.add_argument("--position-cor", default="-20.25")
    parser.add_argument("--position-tra", type=float, default=-40.0)
    parser.add_argument("--patient-name", default="Phantom^Kestrion")
    parser.add_argument("--pixel-spacing", default="3\\3")
    parser.add_argument("--phantom", choices=("ramp", "task", "head"), default="ramp")
    parser.add_argument("--seed", type=int, default=1, help="noise of the task phantom")
    parser.add_argument("--task-onsets", default="20", help="task phantom: 0-based onset volumes, comma-separated")
    parser.add_argument("--task-volumes", type=int, default=10, help="head phantom: volumes of a task block")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--manifest")
    parser.add_argument("--drin-turn", type=int, choices=(0, 1, 2), default=0)
    parser.add_argument("--big-endian", action="store_true", help="ANALYZE: header and samples big-endian")
    parser.add_argument("--file-name", default="run.rec", help="rec and 2dseq: the growing file")
    parser.add_argument("--hdxt-order", choices=("interleaved", "ascending"), default="interleaved")
    parser.add_argument("--patient", type=int, default=7, help="ima: the patient number of the names")
    parser.add_argument("--study", type=int, default=2, help="ima: the first study number")
    parser.add_argument("--ima-mosaic", type=int, default=0, help="ima: mosaic resolution, 0 for single slices")
    parser.add_argument("--fixed-run", action="store_true", help="ima mosaics: one study number for all volumes")
    parser.add_argument("--slice-thickness", type=float, default=3.0)
    parser.add_argument("--distance-factor", type=float, default=0.25, help="ima: slice gap / thickness")
    parser.add_argument("--slice-gap", type=float, default=0.5, help="gei, gestanford")
    parser.add_argument("--fov-rows", type=float, default=0.0, help="field-of-view height, 0: 3.25 mm a row")
    parser.add_argument("--fov-cols", type=float, default=0.0, help="field-of-view width, 0: 3.5 mm a column")
    parser.add_argument("--series", type=int, help="GE MRDC: the running-number offset (default 0); "
                        "gei: the first series folder (default 5)")
    parser.add_argument("--image-header-offset", type=int, default=2048, help="gei: H")
    parser.add_argument("--p-header", default="P01234", help="gestanford: the header text's name")
    parser.add_argument("--inplane", choices=("gei", "gemr"))
    parser.add_argument("--inplane-out")
    parser.add_argument("--inplane-columns", type=int, default=128)
    parser.add_argument("--inplane-rows", type=int, default=128)
    parser.add_argument("--inplane-first", type=int, default=5, help="gemr: the number of the first file")
    parser.add_argument("--mr-header-bytes", type=int, default=3180, help="gemr: bytes before the samples")
    args = parser.parse_args()
    if args.hold_after and not args.resume_file:
        parser.error("--hold-after needs --resume-file")
    if args.series is None:
        args.series = 5 if args.kind == "gei" else 0
    if args.command == "run":
        run(args)
    else:
        header(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
