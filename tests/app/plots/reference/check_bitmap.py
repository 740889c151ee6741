#!/usr/bin/python3
"""Opens a bitmap written by the program with Pillow and checks its size.

Usage: check_bitmap.py <file> <width> <height>
Prints the mismatch and exits 1 when the file does not open as a BMP of that size.
"""
import sys

from PIL import Image


def main():
    if len(sys.argv) != 4:
        print("usage: check_bitmap.py <file> <width> <height>")
        return 2
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    try:
        with Image.open(path) as image:
            image.load()
            if image.format != "BMP":
                print(f"{path}: format {image.format}, expected BMP")
                return 1
            if image.size != (width, height):
                print(f"{path}: size {image.size}, expected {(width, height)}")
                return 1
    except OSError as error:
        print(f"{path}: {error}")
        return 1
    print(f"{path}: BMP of {width} x {height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
