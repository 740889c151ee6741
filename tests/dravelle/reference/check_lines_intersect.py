#!/usr/bin/python3
"""Checks Dravelle's integer segment intersection against exact rational arithmetic.

Input lines: x1 y1 x2 y2 x3 y3 x4 y4 code x y
  code 0: the segments do not meet: the ends of one lie strictly on one side of the other's line;
  code 2: they meet and lie on one line (their directions are parallel);
  code 1: they meet in one point; (x, y) is that point rounded to the nearest integer, halves
          away from zero.
Exits 1 on any mismatch.
"""
import sys
from fractions import Fraction


def cross(ax, ay, bx, by):
    return ax * by - ay * bx


def side(px, py, qx, qy, rx, ry):
    """Sign of r against the line through p and q (0 on the line or for a point-like segment)."""
    c = cross(qx - px, qy - py, rx - px, ry - py)
    return (c > 0) - (c < 0)


def strictly_one_side(a, b):
    return a != 0 and a == b


def round_half_away(value):
    whole = abs(value.numerator) // value.denominator
    if abs(value) - whole >= Fraction(1, 2):
        whole += 1
    return whole if value >= 0 else -whole


def expected(x1, y1, x2, y2, x3, y3, x4, y4):
    if strictly_one_side(side(x1, y1, x2, y2, x3, y3), side(x1, y1, x2, y2, x4, y4)):
        return 0, None
    if strictly_one_side(side(x3, y3, x4, y4, x1, y1), side(x3, y3, x4, y4, x2, y2)):
        return 0, None
    denom = cross(x2 - x1, y2 - y1, x4 - x3, y4 - y3)
    if denom == 0:
        return 2, None
    t = Fraction(cross(x3 - x1, y3 - y1, x4 - x3, y4 - y3), denom)
    return 1, (round_half_away(x1 + t * (x2 - x1)), round_half_away(y1 + t * (y2 - y1)))


def main(path):
    failures = []
    count = 0
    with open(path) as rows:
        for line in rows:
            v = [int(s) for s in line.split()]
            if not v:
                continue
            count += 1
            code, point = expected(*v[:8])
            if code != v[8] or (code == 1 and point != (v[9], v[10])):
                failures.append(f"{v[:8]}: ours code {v[8]} point ({v[9]}, {v[10]}), reference code {code} point {point}")
    for f in failures[:20]:
        print(f)
    print(f"{count} segment pairs, {len(failures)} mismatches")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
