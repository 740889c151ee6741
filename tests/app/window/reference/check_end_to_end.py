#!/usr/bin/python3
"""Checks a whole real-time run: the incremental model recorded after every volume against a refit
of the stored data, the task predictor against its own convolution, and every stored file of the
run through parsers of its own.

Arguments: DUMP_FOLDER TARGET_FOLDER
  DUMP_FOLDER/capture.json: geometry, run and processed volume counts, TR, the predictor counts,
      the contrasts (names, values over the conditions, weights over the predictors, selection),
      the task as presented ({"unit": "volumes" (0-based) or "ms", "from", "to" (exclusive),
      "height"}), motion correction on or off, the scanner's MD5 per acquired volume, the ROI (its
      voxels and curve 0 per volume), the count, thresholds, cluster size and name of the final
      maps, the FMR path, the stored files to parse, and per processed volume: whether a fit
      exists, the model size, the predictor of each model column, the usable states and count.
  Binary, little-endian, one block per processed volume: betas.f64 (every slot of the per-voxel
      state: (predictors + 1) x voxels), design.f32 (every predictor over every volume of the run),
      maps.f32 (one map per contrast); once: mask.u8, volumes.u16 (the document's volumes),
      firstvolume.u16, finalmaps.f32 (the maps held after the run).

The model at volume n, from the first refit on: betas = numpy lstsq of the model's columns over
volumes 0..n of the stored (STC) data, within 1e-4 x max(|beta|, 1); the residual sum of squares
within 1e-4 relative; t of each usable contrast = statsmodels OLS t, within 1e-3. Before the
first refit nothing is fitted: every slot and map is 0. The first refit is at
max(11, first volume with |task predictor| > 0.1). Voxels outside the mask (first volume above
100, neither the first nor the last slice) stay 0. The task predictor is the presented boxcar
convolved with the two-gamma response (volume protocols: sampled at TR; millisecond protocols: a
1 ms boxcar, kernel lags 1 .. min(K - 3, 18001), sampled at the volume boundaries), within
1e-4 x max(1, its largest magnitude); each volume's design rows 0..n are the final ones.
The project, the slice time courses and the motion parameters hold the processed volumes, also
when the run ended early. Exits 1 on any mismatch.
"""
import hashlib
import json
import os
import re
import struct
import sys

import numpy as np
from statsmodels.regression.linear_model import OLS
from scipy.stats import gamma

HRF = [6.0, 16.0, 1.0, 1.0, 6.0, 0.0, 32.0]
KERNEL_CAPACITY = 18002


def response(step_ms):
    length = int(np.float32(HRF[6]) / (np.float32(step_ms) / np.float32(1000))) + 1
    t = np.arange(length) * step_ms / 1000.0 - HRF[5]
    h = gamma.pdf(t, HRF[0] / HRF[2], scale=HRF[2]) - gamma.pdf(t, HRF[1] / HRF[3], scale=HRF[3]) / HRF[4]
    h = np.where(t > 0, h, 0.0)
    return h / abs(h.sum())


def task_predictor(task, volumes, tr):
    if task["unit"] == "volumes":
        boxcar = np.zeros(volumes)
        boxcar[task["from"]:task["to"]] = task["height"]
        return np.convolve(boxcar, response(tr))[:volumes]
    kernel = response(1)
    samples = int(tr) * volumes
    u = np.zeros(samples)
    u[task["from"]:min(task["to"], samples)] = task["height"]
    largest = min(len(kernel) - 3, KERNEL_CAPACITY - 1)
    x = np.zeros(volumes)
    for v in range(1, volumes):
        j = v * int(tr)
        lags = np.arange(1, min(largest, j) + 1)
        x[v] = np.sum(kernel[lags] * u[j - lags])
    return x


class Checker:
    def __init__(self):
        self.problems = []

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)
        return condition

    def close(self, label, ours, ref, rel, floor):
        """|ours - ref| <= rel x max(|ref|, floor)."""
        ref = np.asarray(ref, float)
        self.near(label, ours, ref, rel * np.maximum(np.abs(ref), floor))

    def near(self, label, ours, ref, tolerance):
        ours, ref = np.asarray(ours, float), np.asarray(ref, float)
        bad = np.abs(ours - ref) > tolerance
        if bad.any():
            at = np.argwhere(bad)[:5].tolist()
            self.problems.append(f"{label}: at {at} ours {ours[bad][:5]}, reference {ref[bad][:5]}")


# ---- Stored files, parsed here -------------------------------------------------------------------

def text_fields(path):
    fields = {}
    for line in open(path, encoding="latin-1"):
        match = re.match(r"^(\w+):\s*(.*?)\s*$", line)
        if match and match.group(1) not in fields:
            fields[match.group(1)] = match.group(2).strip('"')
    return fields


def check_fmr(c, path, cap):
    f = text_fields(path)
    for key, want in (("NrOfVolumes", cap["processed"]), ("NrOfSlices", cap["slices"]),
                      ("ResolutionX", cap["columns"]), ("ResolutionY", cap["rows"])):
        c.expect(int(f.get(key, -1)) == want, f"FMR {key} {f.get(key)}, expected {want}")
    return f


def read_stc(c, target, fmr, cap):
    prefix = fmr["Prefix"][:-1] if fmr["Prefix"].endswith("-") else fmr["Prefix"]
    path = os.path.join(target, prefix + ".stc")
    S, R, C, P = cap["slices"], cap["rows"], cap["columns"], cap["processed"]
    raw = np.fromfile(path, "<u2")
    if not c.expect(raw.size == S * P * R * C, f"STC holds {raw.size} samples, expected {S}x{P}x{R}x{C}"):
        return None
    # Slice after slice, each slice's volumes in order: back to volume after volume.
    return raw.reshape(S, P, R, C).transpose(1, 0, 2, 3).reshape(P, S * R * C)


def check_maps_file(c, path, cap, final_maps):
    data = open(path, "rb").read()
    S, R, C = cap["slices"], cap["rows"], cap["columns"]
    head = struct.unpack_from("<5h2f", data, 0)
    pos = struct.calcsize("<5h2f")
    c.expect(head[:5] == (S, cap["finalMaps"], R, C, cap["clusterSize"]), f"maps header {head[:5]}")
    c.expect(np.float32(head[5]) == np.float32(cap["mapThresholds"][0]) and
             np.float32(head[6]) == np.float32(cap["mapThresholds"][1]), f"maps thresholds {head[5:]}")
    c.expect(struct.unpack_from("<2h", data, pos) == (9999, 2), "maps marker")
    pos += 4
    end = data.index(b"\0", pos)
    c.expect(data[pos:end] == cap["mapName"].encode("latin-1"), f"maps name {data[pos:end]!r}")
    pos = end + 1
    for m in range(cap["finalMaps"]):
        for s in range(S):
            (index,) = struct.unpack_from("<h", data, pos)
            c.expect(index == s, f"map {m} record {s} has the index {index}")
            stored = np.frombuffer(data, "<f4", R * C, pos + 2)
            pos += 2 + 4 * R * C
            c.expect(np.array_equal(stored, final_maps[m, s * R * C:(s + 1) * R * C]), f"map {m} slice {s} values")
    c.expect(pos == len(data), f"maps file: {len(data) - pos} bytes after the last record")


def check_contrasts_file(c, path, cap):
    lines = [line.strip() for line in open(path, encoding="latin-1")]
    names = [line.strip('"') for line in lines[lines.index("ContrastNames:") + 1:] if line.startswith('"')]
    c.expect(names == cap["contrastNames"], f"CTR names {names}")
    at = lines.index("ContrastVectors:") + 1
    values = [int(v) for line in lines[at:at + len(names)] for v in line.split()]
    c.expect(values == cap["contrastValues"], f"CTR vectors {values}, expected {cap['contrastValues']}")


def check_roi_file(c, path, cap):
    lines = [line.split() for line in open(path, encoding="latin-1")]
    at = next(i for i, line in enumerate(lines) if line[:1] == ["NrOfVoxels:"])
    count = int(lines[at][1])
    voxels = [tuple(int(v) for v in line) for line in lines[at + 1:at + 1 + count]]
    roi = cap["roi"]
    c.expect(voxels == list(zip(roi["columns"], roi["rows"], roi["slices"])), f"ROI file voxels {voxels}")


def check_protocol_file(c, path, cap):
    lines = [line.strip() for line in open(path, encoding="latin-1") if line.strip()]
    at = next(i for i, line in enumerate(lines) if line.startswith("NrOfConditions:"))
    conditions = {}
    for _ in range(int(lines[at].split()[1])):
        name, count = lines[at + 1], int(lines[at + 2])
        conditions[name] = [tuple(int(v) for v in line.split()) for line in lines[at + 3:at + 3 + count]]
        at += 3 + count  # the colour line closes the block
    c.expect(list(conditions) == ["Rest", "Task"], f"PRT conditions {list(conditions)}")
    intervals = conditions.get("Task")
    task = cap["task"]
    # Volume protocols count volumes from 1, both ends included; millisecond ones keep the times.
    want = [(task["from"] + 1, task["to"])] if task["unit"] == "volumes" else [(task["from"], task["to"])]
    c.expect(intervals == want, f"PRT task intervals {intervals}, expected {want}")


def check_motion_file(c, path, cap):
    lines = open(path, encoding="latin-1").read().splitlines()
    c.expect(lines[:4] == ["FileVersion:     2", "Type:            DesignMatrix", "NrOfPredictors:  6",
                           "NrOfDataPoints:  %d" % cap["processed"]], f"motion file head {lines[:4]}")
    c.expect(len(re.findall(r'"[^"]*"', lines[5])) == 6, "motion file: six predictor names")
    rows = np.array([[float(v) for v in line.split()] for line in lines[6:] if line.strip()])
    c.expect(rows.shape == (cap["processed"], 6), f"motion parameters {rows.shape}")
    c.expect(np.all(rows[0] == 0), "volume 0 is the target of the correction: no motion")


def check_vmr_file(c, path):
    dims = struct.unpack_from("<3H", open(path, "rb").read(6))
    c.expect(dims == (256, 256, 256) and os.path.getsize(path) == 6 + 256 ** 3, f"EPI VMR {dims}")


def check_amr_file(c, path, cap):
    data = open(path, "rb").read()
    (count,) = struct.unpack_from("<h", data, 0)
    c.expect(count == cap["slices"], f"AMR slice count {count}")
    pos = 2
    for s in range(count):
        if not c.expect(data[pos:pos + 2] == b"BM", f"AMR slice {s}: no bitmap"):
            return
        width, height = struct.unpack_from("<ii", data, pos + 18)
        c.expect((width, abs(height)) == (cap["columns"], cap["rows"]), f"AMR slice {s} is {width} x {height}")
        pos += struct.unpack_from("<I", data, pos + 2)[0]
    c.expect(pos == len(data), "AMR: bytes after the last bitmap")


# ---- The model -----------------------------------------------------------------------------------

def check_model(c, cap, dump, data):
    V, voxels, P = cap["volumes"], cap["columns"] * cap["rows"] * cap["slices"], cap["processed"]
    T, K = cap["taskPredictors"], cap["confoundPredictors"]
    full = T + K
    betas = np.fromfile(os.path.join(dump, "betas.f64"), "<f8").reshape(P, full + 1, voxels)
    design = np.fromfile(os.path.join(dump, "design.f32"), "<f4").reshape(P, full, V)
    nr_contrasts = len(cap["contrastNames"])
    maps = np.fromfile(os.path.join(dump, "maps.f32"), "<f4").reshape(P, nr_contrasts, voxels)
    mask = np.fromfile(os.path.join(dump, "mask.u8"), "u1").astype(bool)
    weights = np.array(cap["contrastWeights"]).reshape(nr_contrasts, full)

    S, RC = cap["slices"], cap["rows"] * cap["columns"]
    slice_of = np.arange(voxels) // RC
    own_mask = (data[0] > 100) & (slice_of > 0) & (slice_of < S - 1)
    c.expect(np.array_equal(mask, own_mask), "intensity mask")

    # The run presents one task: predictor 0, then the constant and the linear trend.
    if not c.expect(T == 1 and K == 2, f"{T} task and {K} confound predictors, expected 1 and 2"):
        return None
    final = design[-1]
    ref_task = task_predictor(cap["task"], V, cap["tr"])
    c.close("task predictor", final[0], ref_task, 1e-4, max(1.0, np.abs(ref_task).max()))
    t = np.arange(V, dtype=np.float32)
    c.expect(np.array_equal(final[T], np.ones(V, np.float32)), "constant predictor")
    c.close("linear trend", final[T + 1], t / np.float32(V) * np.float32(2) - np.float32(1), 1e-6, 1.0)

    onsets = np.nonzero(np.abs(ref_task) > 0.1)[0]
    refit = max(11, int(onsets[0])) if onsets.size else 0
    for step in cap["steps"]:
        n = step["volume"]
        label = f"volume {n}"
        b, m_maps = betas[n], maps[n]
        for p in range(full):
            c.expect(np.array_equal(design[n][p][:n + 1], final[p][:n + 1]), f"{label}: predictor {p} rows changed")
        if n < refit:
            c.expect(not step["fitted"] and step["modelSize"] == 1, f"{label}: a model before the first refit")
            c.expect(not b.any() and not m_maps.any(), f"{label}: values before the first refit")
            continue
        columns = list(range(full))
        if not c.expect(step["fitted"] and step["modelColumns"] == columns and step["modelSize"] == len(columns),
                        f"{label}: model {step['modelColumns']}, expected {columns}"):
            continue
        m = len(columns)
        X = final[columns, :n + 1].T.astype(float)
        Y = data[:n + 1][:, mask].astype(float)
        B, _, _, _ = np.linalg.lstsq(X, Y, rcond=None)
        E = Y - X @ B
        rss = (E ** 2).sum(axis=0) - E.sum(axis=0) ** 2 / (n + 1)
        c.close(f"{label}: betas", b[:m][:, mask], B, 1e-4, 1.0)
        c.close(f"{label}: residual sum of squares", b[m][mask], rss, 1e-4, 1.0)
        c.expect(not b[:, ~mask].any() and not b[m + 1:].any(), f"{label}: values outside the mask or the model")

        usable = [i for i in range(nr_contrasts)
                  if cap["contrastSelected"][i] > 0 and all(weights[i][p] == 0 or p in columns for p in range(T))]
        c.expect([i for i, u in enumerate(step["usable"]) if u > 0] == usable and step["usableCount"] == len(usable),
                 f"{label}: usable contrasts {step['usable']}")
        reference_t = np.zeros((len(usable), int(mask.sum())))
        for r, i in enumerate(usable):
            contrast = weights[i][columns].astype(float)
            for k in range(Y.shape[1]):
                reference_t[r, k] = OLS(Y[:, k], X).fit().t_test(contrast).tvalue.item()
        c.near(f"{label}: t", m_maps[:len(usable)][:, mask], reference_t, 1e-3)
        c.expect(not m_maps[:, ~mask].any() and not m_maps[len(usable):].any(), f"{label}: maps outside")
    return maps


def main():
    dump, target = sys.argv[1], sys.argv[2]
    cap = json.load(open(os.path.join(dump, "capture.json")))
    c = Checker()
    V, P = cap["volumes"], cap["processed"]
    voxels = cap["columns"] * cap["rows"] * cap["slices"]
    stored = {name: os.path.join(target, name) for name in cap["storedFiles"]}
    for path in stored.values():
        c.expect(os.path.isfile(path), f"missing {path}")

    fmr = check_fmr(c, cap["fmrFile"], cap)
    data = read_stc(c, target, fmr, cap)
    if data is None:
        print("\n".join(c.problems))
        return 1
    volumes = np.fromfile(os.path.join(dump, "volumes.u16"), "<u2").reshape(V, voxels)
    c.expect(np.array_equal(data, volumes[:P]), "the STC file differs from the volumes processed")
    md5 = [hashlib.md5(v.astype("<u2").tobytes()).hexdigest() for v in data]
    if not cap["motionCorrection"]:
        c.expect(md5 == cap["manifest"][:P], "the stored volumes differ from the scanner's")
    first = np.fromfile(os.path.splitext(cap["fmrFile"])[0] + "-firstvol.img", "<u2")
    c.expect(hashlib.md5(first.tobytes()).hexdigest() == cap["manifest"][0], "the first-volume image is not volume 0")
    c.expect(np.array_equal(first, np.fromfile(os.path.join(dump, "firstvolume.u16"), "<u2")),
             "the first-volume image is not the document's first volume")

    roi = cap["roi"]
    index = (np.array(roi["slices"]) * cap["rows"] + np.array(roi["rows"])) * cap["columns"] + np.array(roi["columns"])
    curve = np.zeros(V)
    curve[:P] = data[:, index].astype(float).mean(axis=1)
    c.close("ROI curve", roi["curve"], curve, 1e-6, 1.0)

    final_maps = np.fromfile(os.path.join(dump, "finalmaps.f32"), "<f4").reshape(cap["finalMaps"], voxels)
    maps = check_model(c, cap, dump, data) if P > 0 else None
    if maps is not None and cap["finalMaps"] > 0:
        c.expect(np.array_equal(final_maps, maps[-1][:cap["finalMaps"]]), "the maps after the run are the last t maps")

    checks = {".mps": lambda p: check_maps_file(c, p, cap, final_maps), ".ctr": lambda p: check_contrasts_file(c, p, cap),
              ".roi": lambda p: check_roi_file(c, p, cap), ".prt": lambda p: check_protocol_file(c, p, cap),
              ".rtc": lambda p: check_motion_file(c, p, cap), ".vmr": lambda p: check_vmr_file(c, p),
              ".amr": lambda p: check_amr_file(c, p, cap)}
    for name, path in stored.items():
        extension = os.path.splitext(name)[1]
        if extension in checks and os.path.isfile(path):
            checks[extension](path)

    for p in c.problems[:40]:
        print(p)
    print(f"{P} volumes checked, {len(c.problems)} problems")
    return 1 if c.problems else 0


if __name__ == "__main__":
    sys.exit(main())
