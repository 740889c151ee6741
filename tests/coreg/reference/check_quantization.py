#!/usr/bin/python3
"""Compares the posterisation threshold with scikit-image's isodata threshold.

usage: check_quantization.py FILE THRESHOLD  (FILE: int16 values; THRESHOLD: ours, in grey levels)
"""
import sys

import numpy as np
from skimage.filters import threshold_isodata

values = np.fromfile(sys.argv[1], dtype="<i2")
ours = float(sys.argv[2])
theirs = float(threshold_isodata(values))
print(f"ours {ours}, scikit-image {theirs}")
sys.exit(0 if abs(ours - theirs) <= 1.0 else 1)
