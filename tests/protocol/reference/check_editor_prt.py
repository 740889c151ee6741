"""Independent reader of a PRT file in the protocol editor's layout.

Usage: check_editor_prt.py FILE.prt EXPECTED.json

Reads the file line by line (not word by word, as the program does), checks the layout the editor
writes (key columns, no empty line after TextColor, interval numbers right-justified in 4 columns
for volumes and 8 for milliseconds, no response section) and compares every value with the JSON
description of the protocol. Exit status 0 when all agree; otherwise the differences are printed.
"""
import json
import re
import sys


def fail(message):
    print(message)
    sys.exit(1)


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    with open(sys.argv[2], "r", encoding="utf-8") as f:
        expected = json.load(f)
    if b"\r" in raw:
        fail("the editor writes LF line ends only")
    lines = raw.decode("latin-1").split("\n")
    if lines[-1] != "":
        fail("the file does not end with a line end")
    lines = lines[:-1]
    pos = 0

    def take():
        nonlocal pos
        if pos >= len(lines):
            fail("the file ends early")
        pos += 1
        return lines[pos - 1]

    def keyed(key):
        line = take()
        if not line.startswith(key):
            fail(f"line {pos}: expected {key!r}, found {line!r}")
        return line[len(key):]

    def empty():
        line = take()
        if line != "":
            fail(f"line {pos}: expected an empty line, found {line!r}")

    def colour(text):
        parts = text.split(" ")
        if len(parts) != 3:
            fail(f"line {pos}: colour {text!r} is not three numbers separated by one blank")
        return [int(p) for p in parts]

    found = {}
    empty()
    found["fileVersion"] = int(keyed("FileVersion:        "))
    empty()
    unit = keyed("ResolutionOfTime:   ")
    if unit not in ("Volumes", "msec"):
        fail(f"unknown time unit {unit!r}")
    found["resolutionOfTime"] = 1 if unit == "Volumes" else 2
    empty()
    found["experimentName"] = keyed("Experiment:         ")
    empty()
    found["backgroundColor"] = colour(keyed("BackgroundColor:    "))
    found["textColor"] = colour(keyed("TextColor:          "))
    found["timeCourseColor"] = colour(keyed("TimeCourseColor:    "))
    found["timeCourseThick"] = int(keyed("TimeCourseThick:    "))
    found["referenceFuncColor"] = colour(keyed("ReferenceFuncColor: "))
    found["referenceFuncThick"] = int(keyed("ReferenceFuncThick: "))
    empty()
    count = int(keyed("NrOfConditions:  "))
    width = 4 if found["resolutionOfTime"] == 1 else 8
    conditions = []
    for _ in range(count):
        empty()
        name = take()
        intervals = []
        for _ in range(int(take())):
            line = take()
            match = re.fullmatch(r"( *-?[0-9]+) ( *-?[0-9]+)", line)
            if not match:
                fail(f"line {pos}: interval {line!r} is not two numbers separated by one blank")
            start, end = match.group(1), match.group(2)
            for number in (start, end):
                if len(number) < width or (len(number) > width and number.startswith(" ")):
                    fail(f"line {pos}: interval {line!r} is not right-justified in {width} columns")
            intervals.append([int(start), int(end)])
        rgb = colour(keyed("Color: "))
        conditions.append({"name": name, "intervals": intervals, "color": rgb})
    found["conditions"] = conditions
    if pos != len(lines):
        fail(f"unexpected lines after the conditions: {lines[pos:pos + 3]!r}")

    differences = [f"{key}: file {found.get(key)!r}, expected {value!r}"
                   for key, value in expected.items() if found.get(key) != value]
    if differences:
        fail("\n".join(differences))
    print("editor PRT file agrees:", len(conditions), "conditions")


if __name__ == "__main__":
    main()
