#!/usr/bin/python3
"""numpy's least squares on the voxels of the multi-run GLM benchmark, beside the program's time.

Usage: bench_multirun_numpy.py FOLDER

FOLDER holds what stored_bench's BM_MultiRunGlm wrote, per size CxRxS: multirun_CxRxS_info.txt
("shape C R S", "timepoints T", "predictors P", "ours_ms MIN MEDIAN MAX", "floor_ms F"),
multirun_CxRxS_design.f32 (T x P, row-major), multirun_CxRxS_samples.u16 (per slice, the T slice
images of C x R samples; read as signed 16-bit values, as the program reads them) and
multirun_CxRxS_betas.f32 (the program's P beta layers of C x R x S voxels).

numpy is timed slice by slice, as the program reads the runs: the samples of a slice turned into
doubles and numpy.linalg.lstsq on all its voxels at once (one thread: run with
OPENBLAS_NUM_THREADS=1), median and spread of five passes over the volume; then numpy's fastest
form of the same betas, pinv(X) @ Y, the same way. The program's betas are compared with lstsq's:
the largest difference relative to max(1, |beta|) is printed and must stay below 1e-4 (the
tolerance of the program's GLM tests).
"""
import os
import sys
import time

import numpy as np


def compare(folder, size):
    def path(name):
        return os.path.join(folder, f"multirun_{size}_{name}")

    info = {}
    for line in open(path("info.txt")):
        words = line.split()
        info[words[0]] = [float(w) for w in words[1:]]
    columns, rows, slices = (int(v) for v in info["shape"])
    t_count = int(info["timepoints"][0])
    p = int(info["predictors"][0])
    ours_ms = info["ours_ms"]
    floor_ms = info["floor_ms"][0]
    m = columns * rows
    x = np.fromfile(path("design.f32"), dtype="<f4").reshape(t_count, p).astype(np.float64)
    samples = np.fromfile(path("samples.u16"), dtype="<i2").reshape(slices, t_count, m)
    ours = np.fromfile(path("betas.f32"), dtype="<f4").reshape(p, slices * m)

    def timed(solve):
        passes = []
        betas = np.empty((p, slices * m))
        for _ in range(5):
            start = time.perf_counter()
            for z in range(slices):
                betas[:, z * m:(z + 1) * m] = solve(samples[z].astype(np.float64))
            passes.append((time.perf_counter() - start) * 1e3)
        return sorted(passes), betas

    lstsq, betas = timed(lambda y: np.linalg.lstsq(x, y, rcond=None)[0])
    difference = float(np.max(np.abs(ours - betas) / np.maximum(1.0, np.abs(betas))))
    # numpy's fastest form of the same betas: the pseudo-inverse of the design times the samples.
    pseudo_inverse = np.linalg.pinv(x)
    product, _ = timed(lambda y: pseudo_inverse @ y)
    threads = os.environ.get("OPENBLAS_NUM_THREADS", "(not set)")
    print(f"multi-run GLM, {columns}x{rows}x{slices}, {t_count} time points, {p} columns "
          f"(OPENBLAS_NUM_THREADS={threads}):")
    print(f"  ours   {ours_ms[1]:8.1f} ms (min {ours_ms[0]:.1f}, max {ours_ms[2]:.1f}), "
          f"{ours_ms[1] / floor_ms:5.1f} x its byte floor of {floor_ms:.2f} ms")
    print(f"  numpy  {lstsq[2]:8.1f} ms (min {lstsq[0]:.1f}, max {lstsq[-1]:.1f}) lstsq, slice by slice")
    print(f"  numpy  {product[2]:8.1f} ms (min {product[0]:.1f}, max {product[-1]:.1f}) pinv(X) @ Y, slice by slice")
    print(f"  numpy lstsq / ours = {lstsq[2] / ours_ms[1]:.2f}, pinv(X) @ Y / ours = {product[2] / ours_ms[1]:.2f}; "
          f"largest beta difference from lstsq {difference:.2e} (relative)")
    return difference < 1e-4


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    sizes = sorted(name[len("multirun_"):-len("_info.txt")] for name in os.listdir(folder)
                   if name.startswith("multirun_") and name.endswith("_info.txt"))
    agree = [compare(folder, size) for size in sizes]
    return 0 if sizes and all(agree) else 1


if __name__ == "__main__":
    sys.exit(main())
